#include "framework/services/desktop/command_args.hpp"

namespace fw {

std::string invalid_arg_text(const Invocation& inv, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + inv.message.command + "`: " + std::string(why);
}

}  // namespace fw

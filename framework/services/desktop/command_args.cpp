#include "framework/services/desktop/command_args.hpp"

#include <algorithm>

namespace fw {

bool is_plain_name(std::string_view s, std::string_view punctuation) {
  return !s.empty() && s.front() != '.' && std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           punctuation.find(c) != std::string_view::npos;
  });
}

std::string invalid_arg_text(const Invocation& inv, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + inv.message.command + "`: " + std::string(why);
}

}  // namespace fw

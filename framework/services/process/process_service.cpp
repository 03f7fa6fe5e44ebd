// "process": "restart" ends the program as an exit does (services shut down, so the single-instance
// rendezvous is free for the new run; streams flushed) and starts the program file again in this
// process with its original arguments. "exit" is declared but granted to no window.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/app/invoke.hpp"
#include "framework/base/executable.hpp"
#include "framework/services/services.hpp"

namespace fw {
namespace {

// Refused while the program keeps running: once the clean-up has begun there is no way back, so
// whatever execv can be told to refuse beforehand is asked here.
Status can_restart() {
  FW_TRY(std::string path, executable_path());
  const std::string refused = "cannot restart: the program file " + path + " cannot be run: ";
  if (::access(path.c_str(), X_OK) != 0) return error(refused + std::strerror(errno));
  if (Status s = check_program_file(path); !s) return error(refused + "it " + s.error().message);
  return {};
}

class ProcessService : public Service {
 public:
  ProcessService() {
    // Deferred only in that it acts after its answer: the page hears that the restart is under way
    // before the exit begins.
    deferred_command("restart", [](Invocation inv) {
      if (auto s = can_restart(); !s) return inv.resolver.reject(std::move(s).error());
      inv.resolver.resolve(nullptr);
      inv.app().restart();
    });
  }
  std::string_view name() const override { return "process"; }
};

}  // namespace

std::unique_ptr<Service> make_process_service() { return std::make_unique<ProcessService>(); }

}  // namespace fw

// An application with the single-instance and process services on the headless back end. On its
// first run its "main" page asks for a restart; the run after that ends at once. Each run prints
// "run <pid> <arguments...>" at its start and "setup" once it is the instance with its windows.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "config/context.hpp"
#include "framework/backend/headless/harness.hpp"
#include "framework/backend/headless/headless_backend.hpp"
#include "framework/base/stdio.hpp"
#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"

int main(int argc, char** argv) {
  fw::set_process_args(argc, argv);
  std::string line = "run " + std::to_string(getpid());
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  fw::out_line(line);
  const bool restarted = std::getenv("RESTARTED") != nullptr;
  setenv("RESTARTED", "1", 1);

  fw::Builder builder = fw::default_builder();
  builder.add_service(fw::make_single_instance_service([](fw::App&, const auto&, const auto&) {}))
      .add_service(fw::make_process_service());
  builder.setup([restarted](fw::App& app) -> fw::Status {
    fw::out_line("setup");
    if (restarted) {
      app.exit(0);
      return {};
    }
    auto& backend = dynamic_cast<fw::HeadlessBackend&>(app.backend());
    fw::Json call = {{"id", 1}, {"cmd", "plugin:process|restart"}, {"key", fw::Harness::run_key(app)}, {"payload", fw::Json::object()}};
    backend.page_send("main", call.dump());
    return {};
  });
  auto s = builder.run(config::build_context());
  fw::err_line("run failed: " + s.error().message);
  return 1;
}

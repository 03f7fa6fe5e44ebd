// The shell on the headless back end whose pages destroy windows as soon as it is set up, as a
// hostile or careless page can: with the argument "main" a child window's page destroys "main" and
// the child stays; with "all" the pages destroy every window. The headless standard lines and
// events are those of selvarin-headless.
#include <string>

#include "config/context.hpp"
#include "framework/backend/headless/harness.hpp"
#include "framework/backend/headless/headless_backend.hpp"
#include "framework/base/panic.hpp"
#include "framework/base/stdio.hpp"
#include "src/lib.hpp"

namespace {

void page_calls(fw::App& app, const std::string& label, const std::string& command, const fw::Json& payload) {
  static int next_id = 1;
  auto& backend = dynamic_cast<fw::HeadlessBackend&>(app.backend());
  const fw::Json call = {{"id", next_id++}, {"cmd", command}, {"key", fw::Harness::run_key(app)}, {"payload", payload}};
  backend.page_send(label, call.dump());
}

int run(const std::string& destroy) {
  fw::Builder builder = shell::make_builder();
  builder.setup([destroy](fw::App& app) -> fw::Status {
    if (auto s = shell::on_setup(app); !s) return s;
    if (destroy == "main") {
      page_calls(app, "main", "plugin:window|create", {{"options", {{"label", "child-window-1"}}}});
      // Once the loop has made the child window.
      (void)app.backend().post([app]() mutable {
        page_calls(app, "child-window-1", "plugin:window|destroy", {{"label", "main"}});
      });
    } else if (destroy == "all") {
      page_calls(app, "main", "plugin:window|destroy", {{"label", "splash"}});
      page_calls(app, "main", "plugin:window|destroy", {{"label", "main"}});
    }
    return {};
  });
  auto s = builder.run(config::build_context());
  fw::err_line("run failed: " + s.error().message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  fw::set_process_args(argc, argv);
  // As the shell's own entry ends on a panic.
  try {
    return run(argc > 1 ? argv[1] : "");
  } catch (...) {
    fw::report_current_exception();
  }
  return 101;
}

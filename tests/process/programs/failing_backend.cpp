// The shell on a back end whose event loop fails: with "no-display" it cannot start; with "throws" it
// ends with an exception that is not a panic.
#include <stdexcept>
#include <string_view>

#include "config/context.hpp"
#include "framework/app/backend.hpp"
#include "src/lib.hpp"

namespace {

// Set by main from the first argument before the shell runs, and read by run to choose between
// throwing and returning an error.
bool loop_throws = false;

// Every window operation fails with the same "no windows" error, and no posted task is accepted,
// so only the outcome of run matters to the tests.
class FailingBackend : public fw::Backend {
 public:
  void attach(fw::BackendHost*) override {}
  fw::Status run(std::function<void()>) override {
    // With "throws", the loop ends by an exception that is not a panic. Otherwise it returns an
    // error, as a display that cannot be opened would.
    if (loop_throws) throw std::runtime_error("the window system went away");
    return fw::error("cannot open the display");
  }
  bool post(std::function<void()>) override { return false; }
  void quit() override {}
  bool on_loop_thread() const override { return false; }
  fw::Result<fw::WindowId> create_window(const fw::WindowEntry&, const fw::WebviewSetup&) override { return none(); }
  void destroy_window(fw::WindowId) override {}
  fw::Status show(fw::WindowId) override { return none(); }
  fw::Status hide(fw::WindowId) override { return none(); }
  fw::Status set_focus(fw::WindowId) override { return none(); }
  fw::Result<bool> is_visible(fw::WindowId) override { return none(); }
  fw::Status navigate(fw::WindowId, const fw::Url&) override { return none(); }
  void send_event(fw::WindowId, const fw::EventMessage&) override {}
  fw::Result<fw::WindowState> window_state(fw::WindowId) override { return none(); }
  void change_window(fw::WindowId, const fw::WindowChange&, StateDone done) override { done(none()); }
  std::vector<fw::Monitor> monitors() override { return {}; }
  fw::Result<fw::PhysicalPosition> cursor_position() override { return none(); }
  void print(fw::WindowId, std::function<void(fw::Status)> done) override { done(none()); }

 private:
  static fw::Error none() { return fw::error("no windows"); }
};

}  // namespace

namespace fw {
// Supplies fw::make_backend for this program, so the shell it starts runs on FailingBackend.
std::shared_ptr<Backend> make_backend() { return std::make_shared<FailingBackend>(); }
}  // namespace fw

int main(int argc, char** argv) {
  // Any other first argument, "no-display" or none, takes the error path.
  loop_throws = argc > 1 && std::string_view(argv[1]) == "throws";
  return shell::process_entry(argc, argv, config::build_context);
}

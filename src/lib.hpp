#pragma once
// The shell: start-up, the splash-to-main hand-over, the page commands and the second-instance path.
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/app/app_context.hpp"
#include "framework/app/invoke.hpp"
#include "framework/base/mutex.hpp"

namespace shell {

// Start-up tasks reported so far; flags only go from false to true.
struct SetupState {
  bool frontend_complete = false;
  bool backend_complete = false;
};
using SetupStateMutex = fw::Mutex<SetupState>;

using ContextBuilder = fw::AppContext (*)();

// The process entry: names the main thread, runs app_main, and turns an escaping panic into 101.
int process_entry(int argc, char** argv, ContextBuilder build_context);
void app_main(ContextBuilder build_context);
// The whole program. On success it never returns: the event loop ends the process.
void run(ContextBuilder build_context);

// Steps 2 to 6 of run: the builder with its services, state, dispatcher and setup hook.
fw::Builder make_builder();

void set_complete(const fw::App& app, SetupStateMutex& state, std::string task);
fw::Result<fw::Json> invoke_set_complete(const fw::Invocation& invocation);
void run_backend_setup(const fw::App& app);

fw::Status on_setup(fw::App& app);
void on_splash_window_event(const fw::App& app, const fw::WindowEvent& event);
std::string splash_data_url();

fw::Task monitor_splash_window(fw::App app);
std::string main_window_url(const fw::App& app);

bool dispatch_command(fw::Invocation invocation);
std::string greet(std::string_view name);

void on_second_instance(const fw::App& app, const std::vector<std::string>& args, const std::string& cwd);
// ["a", "b"], each text quoted with backslash, quote and control characters escaped.
std::string list_form(const std::vector<std::string>& items);

}  // namespace shell

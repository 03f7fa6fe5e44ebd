/*
 * Runs an app on the headless back end and a manual runtime, both driven from the test's thread.
 * Loop jobs and due timers are pumped until idle, and virtual time is stepped forward toward a
 * deadline. Static helpers reach into the app's core for state a test reads or sets.
 */
#include "framework/backend/headless/harness.hpp"

#include "framework/app/core.hpp"
#include "framework/app/service.hpp"

namespace fw {

// Marks the constructing thread as the loop thread, because the harness pumps jobs itself instead
// of calling run.
Harness::Harness() : backend_(std::make_shared<HeadlessBackend>()), runtime_(std::make_shared<ManualRuntime>()) {
  backend_->drive_on_this_thread();
}

Result<App> Harness::start(Builder& builder, AppContext context) {
  return builder.start(std::move(context), backend_, runtime_);
}

// Returns true when any round ran something; the loop stops at the first round where neither jobs
// nor timers ran.
bool Harness::run_ready() {
  // Both run on every round: a job may start a timer and a timer may post a job.
  for (bool ran = false;; ran = true) {
    const bool pumped = backend_->pump();
    const bool timed = runtime_->run_ready();
    if (!pumped && !timed) return ran;
  }
}

const std::string& Harness::run_key(const App& app) { return app.core().ipc_key(); }
void Harness::shutdown_services(const App& app) { app.core().shutdown_services(); }
std::optional<int> Harness::exit_code(const App& app) { return app.core().exit_code(); }
void Harness::set_runtime(const App& app, std::shared_ptr<Runtime> runtime) { app.core().set_runtime(std::move(runtime)); }
// The service hands out views of its names; they are copied into owned strings for the caller.
std::optional<std::vector<std::string>> Harness::service_commands(const App& app, std::string_view service) {
  const Service* found = app.service(service);
  if (!found) return std::nullopt;
  const std::vector<std::string_view> names = found->command_names();
  return std::vector<std::string>(names.begin(), names.end());
}

void Harness::inspect_checker(const App& app, const std::function<void(const acl::AccessChecker&)>& inspect) {
  app.core().inspect_checker(inspect);
}

// Stops early when the app asked to quit, or when the runtime reports no further timer up to the
// deadline, draining ready work after each step.
void Harness::run_for(std::chrono::nanoseconds duration) {
  const auto deadline = runtime_->now() + duration;
  run_ready();
  while (!backend_->quit_requested() && runtime_->advance_to_next_timer(deadline)) run_ready();
}

}  // namespace fw

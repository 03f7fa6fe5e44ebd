#pragma once
// Runs an application on the headless back end inside a test, with virtual time: loop jobs and
// tasks run on the test's thread, and the clock moves only when nothing else is left to do.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/app/runtime.hpp"
#include "framework/backend/headless/headless_backend.hpp"

namespace fw {

class Harness {
 public:
  Harness();

  // Builds the application and creates its windows (the setup hook included).
  Result<App> start(Builder& builder, AppContext context);
  // Runs until idle, then lets `duration` of virtual time pass, running whatever falls due.
  void run_for(std::chrono::nanoseconds duration);
  void run_until_idle() { run_for(std::chrono::nanoseconds(0)); }

  HeadlessBackend& backend() { return *backend_; }
  ManualRuntime& runtime() { return *runtime_; }

  // What tests read of, and do to, a running application beyond what App offers.
  // The key the bridge script hands its pages: a test plays the page's bridge.
  static const std::string& run_key(const App& app);
  static void shutdown_services(const App& app);
  static std::optional<int> exit_code(const App& app);
  static void set_runtime(const App& app, std::shared_ptr<Runtime> runtime);
  // Runs `inspect` on the access checker, under its lock.
  // The commands the service of this plugin name answers; nothing when no such service is registered.
  static std::optional<std::vector<std::string>> service_commands(const App& app, std::string_view service);
  static void inspect_checker(const App& app, const std::function<void(const acl::AccessChecker&)>& inspect);

 private:
  bool run_ready();
  std::shared_ptr<HeadlessBackend> backend_;
  std::shared_ptr<ManualRuntime> runtime_;
};

}  // namespace fw

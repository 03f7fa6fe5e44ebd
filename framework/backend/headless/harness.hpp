#pragma once
// Runs an application on the headless back end inside a test, with virtual time: loop jobs and
// tasks run on the test's thread, and the clock moves only when nothing else is left to do.
#include <chrono>
#include <memory>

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

 private:
  bool run_ready();
  std::shared_ptr<HeadlessBackend> backend_;
  std::shared_ptr<ManualRuntime> runtime_;
};

}  // namespace fw

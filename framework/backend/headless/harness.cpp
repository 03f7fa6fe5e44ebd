#include "framework/backend/headless/harness.hpp"

namespace fw {

Harness::Harness() : backend_(std::make_shared<HeadlessBackend>()), runtime_(std::make_shared<ManualRuntime>()) {
  backend_->drive_on_this_thread();
}

Result<App> Harness::start(Builder& builder, AppContext context) {
  return builder.start(std::move(context), backend_, runtime_);
}

bool Harness::run_ready() {
  bool ran = false;
  while (backend_->pump() | runtime_->run_ready()) ran = true;
  return ran;
}

void Harness::run_for(std::chrono::nanoseconds duration) {
  const auto deadline = runtime_->now() + duration;
  run_ready();
  while (!backend_->quit_requested() && runtime_->advance_to_next_timer(deadline)) run_ready();
}

}  // namespace fw

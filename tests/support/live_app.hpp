#pragma once
// Runs the application as the headless program does: the event loop on a thread of its own and a
// pool of real worker threads, so that loop jobs, tasks and the listener of second starts meet as
// they do in production. Pages speak on the loop thread, where a back end delivers their messages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "config/context.hpp"
#include "framework/backend/headless/harness.hpp"
#include "framework/backend/headless/headless_backend.hpp"

namespace testing_support {

using namespace std::chrono_literals;

class LiveApp {
 public:
  LiveApp() {
    // Each test gets its own rendezvous and data folders.
    char tmpl[] = "/tmp/selvarin-live-XXXXXX";
    if (!mkdtemp(tmpl)) ADD_FAILURE() << "mkdtemp failed";
    dir_ = tmpl;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  }
  ~LiveApp() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LiveApp(const LiveApp&) = delete;
  LiveApp& operator=(const LiveApp&) = delete;

  // Builds the application on the loop thread, as a run does, and returns once its windows exist and
  // the setup hook has run; the tasks it spawned are under way on the workers.
  void start(fw::Builder builder, fw::AppContext context = config::build_context(), unsigned workers = 4) {
    backend_ = std::make_shared<fw::HeadlessBackend>();
    runtime_ = fw::make_thread_pool_runtime(workers);
    std::promise<fw::Result<fw::App>> started;
    auto result = started.get_future();
    loop_ = std::thread([&] {
      auto ran = backend_->run([&] {
        try {
          started.set_value(builder.start(std::move(context), backend_, runtime_));
        } catch (...) {
          started.set_exception(std::current_exception());
        }
      });
      if (!ran) ADD_FAILURE() << "the loop did not run: " << ran.error().message;
    });
    auto app = result.get();
    ASSERT_TRUE(app.ok()) << app.error().message;
    app_.emplace(*app);
  }

  // Ends the loop, then the workers, then the services; safe to call twice. The runtime goes last:
  // with it go the tasks still asleep in it, and the application handles they hold.
  void stop() {
    if (!backend_) return;
    backend_->quit();
    if (loop_.joinable()) loop_.join();
    runtime_->shutdown();
    if (app_) {
      fw::Harness::shutdown_services(*app_);
      fw::Harness::set_runtime(*app_, nullptr);
    }
    runtime_.reset();
    app_.reset();
    backend_.reset();
  }

  // The page in `label` sends `body`, delivered on the loop thread.
  void page_send(std::string label, std::string body, std::optional<std::string> page_url = frontend_url()) {
    backend_->post([b = backend_, label = std::move(label), body = std::move(body), url = std::move(page_url)] {
      b->page_send(label, body, url);
    });
  }

  // Runs fn on the loop thread and waits for it.
  void on_loop(std::function<void()> fn) {
    std::promise<void> done;
    auto finished = done.get_future();
    ASSERT_TRUE(backend_->post([&] {
      fn();
      done.set_value();
    }));
    finished.get();
  }

  // Checks `holds` again and again until it holds or the (generous) timeout passes.
  static bool eventually(const std::function<bool()>& holds, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  static std::string frontend_url() { return "https://app.selvarin.example/?version=0.3.1?version="; }
  std::string call_body(uint64_t id, std::string_view command, const fw::Json& payload) const {
    return fw::Json{{"id", id}, {"cmd", command}, {"key", fw::Harness::run_key(*app_)}, {"payload", payload}}.dump();
  }

  fw::App& app() { return *app_; }
  fw::HeadlessBackend& backend() { return *backend_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::shared_ptr<fw::HeadlessBackend> backend_;
  std::shared_ptr<fw::Runtime> runtime_;
  std::thread loop_;
  std::optional<fw::App> app_;
};

}  // namespace testing_support

/*
 * Implements the two runtimes and task spawning. ThreadPoolRuntime runs jobs and timers on one
 * asio io_context shared by its workers, kept running by a work guard until shutdown.
 * ManualRuntime keeps a ready queue and a time-ordered timer map under one mutex, and runs nothing
 * until the test calls run_ready or advance_to_next_timer. Every job passes through run_guarded,
 * so a panic ends only that job.
 */
#include "framework/app/runtime.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <thread>
#include <vector>

#include "framework/base/panic.hpp"

namespace fw {
namespace {

void run_guarded(const std::function<void()>& fn) { catch_at_edge(fn); }

class ThreadPoolRuntime : public Runtime {
 public:
  explicit ThreadPoolRuntime(unsigned threads) : work_(asio::make_work_guard(io_)) {
    for (unsigned i = 0; i < threads; ++i) {
      workers_.emplace_back([this] {
        set_thread_name("async-worker");
        // Every job catches its own panics; run() returns once the pool is stopped.
        io_.run();
      });
    }
  }
  ~ThreadPoolRuntime() override { shutdown(); }

  void post(std::function<void()> fn) override {
    asio::post(io_, [fn = std::move(fn)] { run_guarded(fn); });
  }

  void post_after(Duration delay, std::function<void()> fn) override {
    // The handler holds the shared timer, keeping it alive until it fires; a cancelled or stopped
    // wait skips fn.
    auto timer = std::make_shared<asio::steady_timer>(io_, delay);
    timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
      if (!ec) run_guarded(fn);
    });
  }

  void shutdown() override {
    // call_once stops the destructor from joining again after an explicit shutdown; stop discards
    // jobs not yet run.
    std::call_once(stopped_, [this] {
      work_.reset();
      io_.stop();
      for (auto& t : workers_)
        if (t.joinable()) t.join();
    });
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  std::once_flag stopped_;
};

}  // namespace

std::shared_ptr<Runtime> make_thread_pool_runtime(unsigned threads) {
  // Zero threads becomes one, since with no worker no job would ever run.
  return std::make_shared<ThreadPoolRuntime>(threads == 0 ? 1 : threads);
}

void ManualRuntime::post(std::function<void()> fn) {
  std::lock_guard g(m_);
  ready_.push_back(std::move(fn));
}

void ManualRuntime::post_after(Duration delay, std::function<void()> fn) {
  std::lock_guard g(m_);
  timers_.emplace(now_ + delay, std::move(fn));
}

bool ManualRuntime::run_ready() {
  bool ran = false;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard g(m_);
      if (ready_.empty()) return ran;
      job = std::move(ready_.front());
      ready_.pop_front();
    }
    run_guarded(job);
    ran = true;
  }
}

bool ManualRuntime::advance_to_next_timer(Duration deadline) {
  std::lock_guard g(m_);
  // Equal times keep their posting order in the multimap, so due timers fire in that order.
  if (timers_.empty() || timers_.begin()->first > deadline) return false;
  auto it = timers_.begin();
  now_ = it->first;
  ready_.push_back(std::move(it->second));
  timers_.erase(it);
  return true;
}

// It is noexcept, so an exception thrown while reporting is swallowed.
void Task::promise_type::unhandled_exception() noexcept {
  try {
    report_current_exception();
  } catch (...) {
  }
}

void spawn(Runtime& rt, Task task) {
  // Released so Task's destructor leaves the frame alone; the frame starts suspended, runs on
  // resume, and frees itself at its end.
  std::coroutine_handle<> h = task.release();
  rt.post([h] { h.resume(); });
}

void spawn(Runtime& rt, std::function<void()> fn) { rt.post(std::move(fn)); }

}  // namespace fw

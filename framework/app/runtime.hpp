#pragma once
// The asynchronous runtime: detached tasks and timers on worker threads. Tasks are coroutines
// (fw::Task) or plain functions; a panic inside one ends that task alone and is reported.
#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <deque>
#include <utility>

namespace fw {

class Runtime {
 public:
  using Duration = std::chrono::nanoseconds;
  virtual ~Runtime() = default;
  virtual void post(std::function<void()> fn) = 0;
  virtual void post_after(Duration delay, std::function<void()> fn) = 0;
  virtual void shutdown() = 0;
};

// A pool of worker threads with steady-clock timers.
std::shared_ptr<Runtime> make_thread_pool_runtime(unsigned threads);

// A runtime for tests: nothing runs until the test drives it, on the test's own thread, and its
// clock moves only when the test advances it.
class ManualRuntime : public Runtime {
 public:
  void post(std::function<void()> fn) override;
  void post_after(Duration delay, std::function<void()> fn) override;
  void shutdown() override {}

  // Runs every ready job (and the jobs they make ready); returns whether any ran.
  bool run_ready();
  // Moves the clock to the earliest timer if it is due by `deadline`, making it ready.
  bool advance_to_next_timer(Duration deadline);
  Duration now() const { return now_; }

 private:
  std::mutex m_;
  std::deque<std::function<void()>> ready_;
  std::multimap<Duration, std::function<void()>> timers_;
  Duration now_{0};
};

// A detached coroutine task. It starts when spawned and frees itself when it ends.
class Task {
 public:
  struct promise_type {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;
  };

  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }
  std::coroutine_handle<> release() { return std::exchange(h_, {}); }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

void spawn(Runtime& rt, Task task);
void spawn(Runtime& rt, std::function<void()> fn);

// co_await sleep_for(rt, 5s): resumes on a worker after the delay.
struct SleepFor {
  Runtime* rt;
  Runtime::Duration delay;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    // Owns the suspended task until it resumes: a sleep that never ends, because the runtime went
    // away first, frees the task and what it holds instead of leaking them.
    struct Sleeper {
      std::coroutine_handle<> h;
      ~Sleeper() {
        if (h) h.destroy();
      }
    };
    auto sleeper = std::make_shared<Sleeper>(h);
    rt->post_after(delay, [sleeper] { std::exchange(sleeper->h, {}).resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace fw

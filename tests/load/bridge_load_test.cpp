// 100,000 page calls from several webviews and threads, each granted, refused, unknown, malformed or
// sent with a wrong key: every call is answered exactly once with what the bridge's rules say, or
// dropped without a word, and the heap stays flat from one half of the calls to the next.
#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator answers for the heap (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/lib.hpp"
#include "tests/support/live_app.hpp"

namespace {

using testing_support::LiveApp;

size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// What the page gets back: a result, a refusal, or nothing at all.
struct Outcome {
  enum Kind { Resolved, Rejected, Dropped } kind;
  fw::Json value;
};

const std::vector<std::string> kWindows = {"main", "child-window-1", "child-window-2", "stranger"};
constexpr int kKinds = 9;

bool in_table(const std::string& window) { return window != "stranger"; }
int kind_of(uint64_t id) { return static_cast<int>((id / kWindows.size()) % kKinds); }
constexpr int kWorkerReply = 7;

struct Call {
  std::string window;
  std::string body;
  std::optional<std::string> page_url;
  Outcome expected;
};

// The call with this id: its window and kind follow from the id, so the collector can check it.
Call make_call(const LiveApp& live, uint64_t id) {
  const std::string& window = kWindows[id % kWindows.size()];
  const int kind = kind_of(id);
  const std::string key_refused = "Command plugin:app|version not allowed by ACL";
  auto body = [&](std::string_view cmd, const fw::Json& payload) { return live.call_body(id, cmd, payload); };
  switch (kind) {
    case 0:  // granted to every window of the table
      return {window, body("plugin:app|version", fw::Json::object()), LiveApp::frontend_url(),
              in_table(window) ? Outcome{Outcome::Resolved, "0.3.1"} : Outcome{Outcome::Rejected, key_refused}};
    case 1: {  // the shell's own command, from any window
      std::string name = "n" + std::to_string(id);
      return {window, body("greet", {{"name", name}}), LiveApp::frontend_url(),
              {Outcome::Resolved, "Hello " + name + ", from C++!"}};
    }
    case 2:  // in the catalog but granted to no window
      return {window, body("plugin:app|default_window_icon", fw::Json::object()), LiveApp::frontend_url(),
              {Outcome::Rejected, "Command plugin:app|default_window_icon not allowed by ACL"}};
    case 3:  // granted, but no such service
      return {window, body("plugin:tray|new", fw::Json::object()), LiveApp::frontend_url(),
              in_table(window) ? Outcome{Outcome::Rejected, "plugin tray not found"}
                               : Outcome{Outcome::Rejected, "Command plugin:tray|new not allowed by ACL"}};
    case 4:  // an application command nobody takes
      return {window, body("no_such_command", fw::Json::object()), LiveApp::frontend_url(),
              {Outcome::Rejected, "Command no_such_command not found"}};
    case 5:  // cut off: not JSON
      return {window, body("greet", {{"name", "x"}}).substr(0, 20), LiveApp::frontend_url(), {Outcome::Dropped, {}}};
    case 6: {  // a key that is not this run's
      fw::Json msg = {{"id", id}, {"cmd", "greet"}, {"key", std::string(32, '0')}, {"payload", {{"name", "x"}}}};
      return {window, msg.dump(), LiveApp::frontend_url(), {Outcome::Dropped, {}}};
    }
    case kWorkerReply:  // answered from a worker thread: the task reads its arguments there
      return {window, body("set_complete", fw::Json::object()), LiveApp::frontend_url(),
              {Outcome::Rejected,
               "invalid args `task` for command `set_complete`: command set_complete missing required key task"}};
    default:  // a page that is not the application's own
      return {window, body("plugin:app|version", fw::Json::object()), "https://elsewhere.example/",
              {Outcome::Rejected, key_refused}};
  }
}

class Collector {
 public:
  Collector(LiveApp& live, size_t max_id) : live_(live), answers_(max_id + 1, 0) {}

  // Reads every page's inbox until `expected` replies have come, checking each one.
  bool collect_until(size_t expected) {
    return LiveApp::eventually([&] {
      for (const auto& window : kWindows) {
        for (const auto& m : live_.backend().take_page_inbox(window)) check(window, m);
      }
      return replies_ >= expected;
    });
  }
  size_t replies() const { return replies_; }

 private:
  void check(const std::string& window, const fw::Json& m) {
    if (m["kind"] != "reply") return;
    const uint64_t id = m["id"].get<uint64_t>();
    Call call = make_call(live_, id);
    ++replies_;
    EXPECT_EQ(call.window, window) << "reply " << id << " reached another window";
    ASSERT_LT(id, answers_.size());
    EXPECT_EQ(++answers_[id], 1) << "call " << id << " was answered twice";
    ASSERT_NE(call.expected.kind, Outcome::Dropped) << "call " << id << " should have had no reply";
    EXPECT_EQ(m["ok"], call.expected.kind == Outcome::Resolved) << "call " << id << ": " << m.dump();
    EXPECT_EQ(m["value"], call.expected.value) << "call " << id;
  }

  LiveApp& live_;
  size_t replies_ = 0;
  std::vector<uint8_t> answers_;  // made up front, so that the heap check sees only the program
};

TEST(BridgeLoad, EveryCallIsAnsweredOnceOrDroppedAndTheHeapStaysFlat) {
  constexpr uint64_t kCalls = 100'000;
  constexpr unsigned kSenders = 4;
  LiveApp live;
  live.start(shell::make_builder());
  ASSERT_TRUE(LiveApp::eventually([&] { return !live.backend().window("splash"); }));
  live.on_loop([&] {
    for (const auto& label : kWindows) {
      if (label == "main") continue;
      fw::WindowEntry entry;
      entry.label = label;
      ASSERT_TRUE(live.app().create_window(entry).ok());
    }
  });

  // The last call goes through the loop and a worker: once it is answered, nothing else is on its way.
  uint64_t barrier = kCalls + 1;
  while (kind_of(barrier) != kWorkerReply) ++barrier;
  Collector collector(live, barrier);
  size_t expected_replies = 0;
  size_t heap_after_first_half = 0;
  for (uint64_t half = 0; half < 2; ++half) {
    const uint64_t first = half * kCalls / 2 + 1;
    std::vector<std::thread> senders;
    for (unsigned s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, s] {
        for (uint64_t id = first + s; id < first + kCalls / 2; id += kSenders) {
          Call call = make_call(live, id);
          live.page_send(call.window, call.body, call.page_url);
        }
      });
    }
    for (auto& t : senders) t.join();
    for (uint64_t id = first; id < first + kCalls / 2; ++id)
      expected_replies += make_call(live, id).expected.kind != Outcome::Dropped;
    ASSERT_TRUE(collector.collect_until(expected_replies)) << collector.replies() << " of " << expected_replies;
    if (half == 0) heap_after_first_half = heap_in_use();
  }
  Call last = make_call(live, barrier);
  live.page_send(last.window, last.body, last.page_url);
  ASSERT_TRUE(collector.collect_until(expected_replies + 1));
  EXPECT_EQ(collector.replies(), expected_replies + 1);
  // 50,000 calls may not keep more than a few bytes each.
  const size_t heap_now = heap_in_use();
  EXPECT_LT(heap_now, heap_after_first_half + (2u << 20)) << heap_after_first_half << " -> " << heap_now;
}

}  // namespace

// The races that matter, on real threads: the loop on its own thread, tasks on a pool of workers,
// second starts on the single-instance listener. Each case starts the application many times, so
// that the interleavings vary; ThreadSanitizer builds run them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/services/single-instance/instance_message.hpp"
#include "framework/services/single-instance/listener.hpp"
#include "framework/services/single-instance/rendezvous.hpp"
#include "src/lib.hpp"
#include "tests/support/live_app.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::LiveApp;
namespace si = fw::single_instance;

constexpr int kStarts = 12;

// The replies that have reached the page in `label` so far, by call id.
class PageReplies {
 public:
  PageReplies(LiveApp& live, std::string label) : live_(live), label_(std::move(label)) {}
  // Waits for the reply to call `id`, or until `gone` says the page that made the call was replaced.
  std::optional<fw::Json> wait_for(uint64_t id, const std::function<bool()>& gone = [] { return false; }) {
    std::optional<fw::Json> found;
    LiveApp::eventually([&] {
      for (auto& m : live_.backend().take_page_inbox(label_))
        if (m["kind"] == "reply") seen_.push_back(std::move(m));
      for (const auto& m : seen_)
        if (m["id"] == id) found = m;
      return found.has_value() || gone();
    });
    return found;
  }

 private:
  LiveApp& live_;
  std::string label_;
  std::vector<fw::Json> seen_;
};

size_t loads_of_main(LiveApp& live) {
  const auto ops = live.backend().ops();
  return static_cast<size_t>(
      std::count_if(ops.begin(), ops.end(), [](const auto& op) { return op.kind == "navigate" && op.label == "main"; }));
}

// A call from the page in "main" as a real page makes it: a page that the splash watcher replaced
// before the reply came gets no reply, and the next page calls again.
std::optional<fw::Json> call_from_main(LiveApp& live, const std::string& command, const fw::Json& args) {
  PageReplies replies(live, "main");
  for (uint64_t id = 1;; ++id) {
    const size_t loads = loads_of_main(live);
    live.page_send("main", live.call_body(id, command, args));
    auto reply = replies.wait_for(id, [&] { return loads_of_main(live) > loads; });
    if (reply || loads_of_main(live) == loads) return reply;
  }
}

bool handed_over(LiveApp& live) {
  return LiveApp::eventually([&] {
    auto main = live.backend().window("main");
    return !live.backend().window("splash") && main && main->visible;
  });
}

TEST(Races, TheBackendAndThePageReportAtOnceAndTheHandOverHappensOnce) {
  for (int i = 0; i < kStarts; ++i) {
    LiveApp live;
    live.start(shell::make_builder());
    // The backend task is already reporting on a worker; the page's report races it.
    auto reply = call_from_main(live, "set_complete", {{"task", "frontend"}});
    ASSERT_TRUE(reply) << "start " << i;
    EXPECT_EQ((*reply)["ok"], true);
    EXPECT_EQ((*reply)["value"], nullptr);
    ASSERT_TRUE(handed_over(live)) << "start " << i;
    EXPECT_TRUE(LiveApp::eventually([&] {
      auto state = live.app().state<shell::SetupStateMutex>().lock();
      return state->frontend_complete && state->backend_complete;
    })) << "start " << i;
    int destroys = 0;
    for (const auto& op : live.backend().ops()) destroys += op.kind == "destroy" && op.label == "splash";
    EXPECT_EQ(destroys, 1) << "start " << i;
  }
}

TEST(Races, TheWatcherMeetsADestroyRequestedFromAnotherThread) {
  for (int i = 0; i < kStarts; ++i) {
    LiveApp live;
    live.start(shell::make_builder());
    // Besides the hand-over, a thread of its own destroys the splash while the watcher looks at it.
    std::thread destroyer([&] {
      if (auto splash = live.app().get_webview_window("splash")) (void)splash->destroy();
    });
    destroyer.join();
    // When that destroy came first, the hand-over finds no splash and leaves "main" hidden.
    ASSERT_TRUE(LiveApp::eventually([&] { return !live.backend().window("splash"); })) << "start " << i;
    // Whatever the watcher met, the rest of the program carries on.
    auto reply = call_from_main(live, "greet", {{"name", "after"}});
    ASSERT_TRUE(reply) << "start " << i;
    EXPECT_EQ((*reply)["value"], "Hello after, from C++!");
  }
}

// A second start as the running instance sees it: connects, sends its frame, waits for the answer.
bool second_start(const std::string& socket, const si::InstanceMessage& message) {
  const auto deadline = si::Clock::now() + 60s;
  for (;;) {
    auto connection = si::connect_to(socket);
    if (connection) {
      const auto outcome = si::hand_over(connection->get(), si::encode_instance_message("com.dunakest-sic", message),
                                         {deadline, 60s, 60s});
      return outcome.result == si::HandOverResult::kDelivered;
    }
    if (si::Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);  // the running instance is not listening yet
  }
}

TEST(Races, SecondStartsArriveWhileTheFirstIsStarting) {
  constexpr int kSecondStarts = 6;
  for (int i = 0; i < kStarts / 2; ++i) {
    LiveApp live;
    auto dir = si::private_runtime_dir("com.dunakest");
    ASSERT_TRUE(dir.ok());
    auto paths = si::rendezvous_paths(*dir, "com.dunakest");
    ASSERT_TRUE(paths.ok());
    std::atomic<int> answered = 0;
    std::vector<std::thread> starts;
    for (int k = 0; k < kSecondStarts; ++k) {
      starts.emplace_back([&, k] {
        si::InstanceMessage message{.args = {"/usr/bin/selvarin", "zrl-web://open?n=" + std::to_string(k)}, .cwd = "/"};
        if (second_start(paths->socket, message)) ++answered;
      });
    }
    live.start(shell::make_builder());
    for (auto& t : starts) t.join();
    EXPECT_EQ(answered, kSecondStarts) << "start " << i;
    // Each delivery focuses "main" twice, after the windows exist.
    int focuses = 0;
    live.on_loop([&] {
      for (const auto& op : live.backend().ops()) focuses += op.kind == "focus" && op.label == "main";
    });
    EXPECT_EQ(focuses, 2 * kSecondStarts) << "start " << i;
  }
}

TEST(Races, RepliesToAWebviewBeingDestroyedAreDroppedAndTheRestCarriesOn) {
  constexpr int kSenders = 4;
  constexpr int kCallsEach = 200;
  for (int i = 0; i < kStarts / 2; ++i) {
    LiveApp live;
    live.start(shell::make_builder());
    live.on_loop([&] {
      fw::WindowEntry entry;
      entry.label = "child-window-1";
      ASSERT_TRUE(live.app().create_window(entry).ok());
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, s] {
        for (int n = 0; n < kCallsEach; ++n) {
          uint64_t id = static_cast<uint64_t>(s * kCallsEach + n + 1);
          // greet answers on the loop; set_complete without a task answers from a worker.
          if (n % 2) live.page_send("child-window-1", live.call_body(id, "greet", {{"name", "x"}}));
          else live.page_send("child-window-1", live.call_body(id, "set_complete", fw::Json::object()));
        }
      });
    }
    std::thread destroyer([&] {
      if (auto child = live.app().get_webview_window("child-window-1")) (void)child->destroy();
    });
    for (auto& t : senders) t.join();
    destroyer.join();
    ASSERT_TRUE(LiveApp::eventually([&] { return !live.app().get_webview_window("child-window-1"); }));
    auto reply = call_from_main(live, "greet", {{"name", "main"}});
    ASSERT_TRUE(reply) << "start " << i;
    EXPECT_EQ((*reply)["value"], "Hello main, from C++!");
  }
}

}  // namespace

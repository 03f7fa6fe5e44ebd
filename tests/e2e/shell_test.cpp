// The real program under a private X display: the hand-over, the page's calls through the bridge,
// a second start with a deep link, and a close request on the main window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/desktop.hpp"

namespace e2e {
namespace {

const std::string kProgram = SELVARIN_E2E_PROGRAM;
const std::string kDemoDir = SELVARIN_E2E_DEMO_DIR;
constexpr int kPort = SELVARIN_E2E_PORT;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = scratch_dir(name);
    // Software rendering under Xvfb is much lighter without the compositing path.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    // Webview data and the single-instance rendezvous stay inside this test.
    ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    desktop_.emplace();
    server_.emplace(kDemoDir, kPort, dir_ + "/server.log");
  }
  void TearDown() override {
    if (::testing::Test::HasFailure()) {
      std::cerr << "--- program stdout\n" << read_file(dir_ + "/app.out") << "--- program stderr\n"
                << read_file(dir_ + "/app.err");
    }
    app_.stop();
  }

  void start_program() { app_ = Process::start({kProgram}, dir_ + "/app.out", dir_ + "/app.err"); }

  // The demo page in "main" has run its start-up once it listens for deep links.
  void wait_for_page() {
    std::optional<int> exited;
    const bool listening = eventually([&] {
      exited = app_.wait_exit(0ms);
      return exited || server_->find_report([](const fw::Json& r) { return r.contains("listening"); }).has_value();
    }, 30s);
    ASSERT_FALSE(exited) << "the program ended with exit code " << *exited;
    ASSERT_TRUE(listening) << "the demo page never reported";
  }

  // After the hand-over only "main" is visible.
  std::vector<VisibleWindow> windows_after_hand_over() {
    std::vector<VisibleWindow> windows;
    eventually([&] {
      windows = visible_windows_of(app_.pid());
      return windows.size() == 1 && windows[0].title == "SelVaRin";
    }, 15s);
    return windows;
  }

  std::optional<fw::Json> reply_to(const std::string& call) {
    std::optional<fw::Json> found;
    eventually([&] {
      found = server_->find_report([&](const fw::Json& r) { return r.value("call", "") == call; });
      return found.has_value();
    }, 15s);
    return found;
  }

  std::string dir_;
  std::optional<Desktop> desktop_;
  std::optional<DemoServer> server_;
  Process app_;
};

TEST_F(ShellTest, HandOverLeavesOnlyMainVisibleAtItsFixedSizeWithThePageLoaded) {
  start_program();
  wait_for_page();
  auto windows = windows_after_hand_over();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "SelVaRin");
  EXPECT_EQ(windows[0].width, 630);
  EXPECT_EQ(windows[0].height, 420);
  EXPECT_TRUE(screenshot(windows[0].id, std::filesystem::current_path().string() + "/e2e-main-window.png"));
}

// The hand-over's destroy of the splash is requested before the watcher's first look-up, so the
// watcher no longer finds the splash, and nothing panics on a normal start.
TEST_F(ShellTest, ANormalStartEndsTheSplashWatcherWithoutAPanic) {
  start_program();
  wait_for_page();
  ASSERT_EQ(windows_after_hand_over().size(), 1u);
  EXPECT_TRUE(eventually([&] {
    return read_file(dir_ + "/app.out").find("Splash not found, stopping monitoring.\n") != std::string::npos;
  }, 15s)) << "the watcher did not end on a missing splash";
  EXPECT_EQ(read_file(dir_ + "/app.out").find("Splash destroyed"), std::string::npos);
  EXPECT_EQ(read_file(dir_ + "/app.err").find("panicked"), std::string::npos);
}

TEST_F(ShellTest, PageCallsAreAnsweredThroughTheBridge) {
  struct Case {
    std::string call;
    bool ok;
    fw::Json value;
  };
  const std::vector<Case> cases = {
      {"greet", true, "Hello demo, from C++!"},
      {"set_complete", true, nullptr},
      {"plugin:app|version", true, "0.3.1"},
      {"plugin:app|default_window_icon", false, "Command plugin:app|default_window_icon not allowed by ACL"},
      {"plugin:tray|new", false, "plugin tray not found"},
  };
  start_program();
  wait_for_page();
  for (const Case& c : cases) {
    auto reply = reply_to(c.call);
    ASSERT_TRUE(reply) << "no reply to " << c.call;
    EXPECT_EQ(reply->at("ok"), c.ok) << c.call;
    EXPECT_EQ(reply->at("value"), c.value) << c.call;
  }
  EXPECT_NE(read_file(dir_ + "/app.out").find("Task completed: frontend"), std::string::npos);
}

TEST_F(ShellTest, CloseRequestOnMainAfterTheHandOverEndsWithExitCodeZero) {
  start_program();
  wait_for_page();
  auto windows = windows_after_hand_over();
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(request_close(windows[0].id));
  EXPECT_EQ(app_.wait_exit(15s), 0);
}

// Needs the single-instance service: the second process must find the first and hand it its
// command line.
TEST_F(ShellTest, SecondStartWithADeepLinkDeliversTheEventToThePage) {
  const std::string link = "zrl-web://open/item?id=7";
  start_program();
  wait_for_page();
  Process second = Process::start({kProgram, link}, dir_ + "/second.out", dir_ + "/second.err");
  EXPECT_EQ(second.wait_exit(15s), 0) << read_file(dir_ + "/second.err");
  EXPECT_TRUE(eventually([&] {
    return server_->find_report([&](const fw::Json& r) { return r.value("payload", "") == link; }).has_value();
  }, 15s)) << "the page never saw the deep link";
  EXPECT_NE(read_file(dir_ + "/app.out").find("Forwarding Deep Link: " + link), std::string::npos);
}

}  // namespace
}  // namespace e2e

// The window and webview services of the real program, driven by a page in "main" through the
// bridge: the title as the window manager sees it, the fixed size of "main", hiding and showing,
// minimizing, windows made by the page and judged by their labels, and printing to a PDF file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "tests/e2e/desktop.hpp"

namespace e2e {
namespace {

const std::string kProgram = SELVARIN_E2E_PROGRAM;
const std::string kPageDir = SELVARIN_E2E_WINDOW_PAGE_DIR;
constexpr int kPort = SELVARIN_E2E_PORT;

class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SELVARIN_PRINT_TO_PDF", pdf().c_str(), 1);
    server_.emplace(kPageDir, kPort, session_.dir() + "/server.log");
    app_ = session_.start({kProgram});
  }
  void TearDown() override {
    if (::testing::Test::HasFailure()) std::cerr << server_->reports_text() << session_.output_of();
    app_.stop();
    ::unsetenv("SELVARIN_PRINT_TO_PDF");
  }

  std::string pdf() const { return session_.dir() + "/printed.pdf"; }

  std::optional<fw::Json> report(const std::function<bool(const fw::Json&)>& match) {
    return server_->wait_for_report(app_, match, 60s);
  }
  std::optional<fw::Json> step(const std::string& name) {
    return server_->find_report([&](const fw::Json& r) { return r.value("step", "") == name && !r.contains("child"); });
  }
  std::optional<fw::Json> child_step(const std::string& child, const std::string& name) {
    return report([&](const fw::Json& r) { return r.value("child", "") == child && r.value("step", "") == name; });
  }

  Session session_;
  std::optional<DemoServer> server_;
  Process app_;
};

TEST_F(WindowCommandsTest, APageDrivesItsWindowThroughTheBridge) {
  ASSERT_TRUE(report([](const fw::Json& r) { return r.contains("done"); })) << "the page never finished";
  struct Case {
    std::string step;
    fw::Json value;
  };
  const fw::Json fixed_size = {{"width", 630}, {"height", 420}};
  const std::vector<Case> cases = {
      {"shown_by_hand_over", true},
      {"set_title", "Window test"},
      {"title", "Window test"},
      {"set_size_large", fixed_size},
      {"set_size_small", fixed_size},
      {"inner_size", fixed_size},
      {"hide", nullptr},
      {"hidden", false},
      {"show", nullptr},
      {"shown", true},
      {"minimize", nullptr},
      {"minimized", true},
      {"unminimize", nullptr},
      {"unminimized", false},
      {"set_always_on_top", true},
      {"is_always_on_top", true},
      {"maximize", nullptr},
      {"maximized_size", fixed_size},
      {"unmaximize", nullptr},
      {"create_child", {{"label", "child-window-1"}}},
      {"create_popup", {{"label", "popup"}}},
      {"print", nullptr},
  };
  for (const Case& c : cases) {
    auto r = step(c.step);
    ASSERT_TRUE(r) << "no report of " << c.step;
    EXPECT_EQ(r->at("ok"), true) << c.step << ": " << r->at("value");
    EXPECT_EQ(r->at("value"), c.value) << c.step;
  }
  // The window manager decides the place; the answer is where the window really went.
  auto moved = step("set_position");
  auto position = step("outer_position");
  ASSERT_TRUE(moved && position);
  EXPECT_EQ(moved->at("value"), position->at("value"));

  auto taken = step("create_taken");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->at("value"), "a window with label `child-window-1` already exists");

  // The window manager's own view of "main".
  std::vector<VisibleWindow> windows;
  EXPECT_TRUE(eventually([&] {
    windows = visible_windows_of(app_.pid());
    return std::any_of(windows.begin(), windows.end(), [](const VisibleWindow& w) {
      return w.title == "Window test" && w.width == 630 && w.height == 420;
    });
  }, 15s)) << "no visible 630 x 420 window titled \"Window test\"";

  // The PDF is complete once the print call has been answered.
  EXPECT_EQ(read_file(pdf()).substr(0, 5), "%PDF-");
}

TEST_F(WindowCommandsTest, WindowsMadeByThePageMayCallWhatTheirLabelsAreGranted) {
  auto title = child_step("child-window-1", "title");
  ASSERT_TRUE(title) << "the child window never reported";
  EXPECT_EQ(title->at("ok"), true);
  EXPECT_EQ(title->at("value"), "Child");
  auto size = child_step("child-window-1", "inner_size");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->at("value"), (fw::Json{{"width", 300}, {"height", 200}}));
  auto shortcut = child_step("child-window-1", "register");
  ASSERT_TRUE(shortcut);
  EXPECT_EQ(shortcut->at("value"), "Command plugin:global-shortcut|register not allowed by ACL");

  auto popup = child_step("popup", "title");
  ASSERT_TRUE(popup) << "the popup never reported";
  EXPECT_EQ(popup->at("ok"), false);
  EXPECT_EQ(popup->at("value"), "Command plugin:window|title not allowed by ACL");
}

}  // namespace
}  // namespace e2e

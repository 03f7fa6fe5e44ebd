// The menu, image and path services of the real program, driven by a page in "main" through the
// bridge: a menu bar whose item, picked with the keyboard through xdotool, reaches the page; the
// application's data folder; an image made from PNG bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "tests/e2e/desktop.hpp"

namespace e2e {
namespace {

const std::string kProgram = SELVARIN_E2E_PROGRAM;
const std::string kPageDir = SELVARIN_E2E_MENU_PAGE_DIR;
constexpr int kPort = SELVARIN_E2E_PORT;

class MenuCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(kPageDir, kPort, session_.dir() + "/server.log");
    app_ = session_.start({kProgram});
  }
  void TearDown() override {
    if (::testing::Test::HasFailure()) std::cerr << server_->reports_text() << session_.output_of();
    app_.stop();
  }

  std::optional<fw::Json> step(const std::string& name) {
    return server_->wait_for_report(app_, [&](const fw::Json& r) { return r.value("step", "") == name; }, 60s);
  }

  Session session_;
  std::optional<DemoServer> server_;
  Process app_;
};

TEST_F(MenuCommandsTest, AMenuBarItemPickedOnTheDesktopReachesThePage) {
  auto data = step("data_folder");
  ASSERT_TRUE(data) << "the page never resolved its folder";
  EXPECT_EQ(data->at("value"), session_.dir() + "/data/com.dunakest");
  auto size = step("image_size");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->at("value"), (fw::Json{{"width", 3}, {"height", 2}}));
  auto ready = step("menu_ready");
  ASSERT_TRUE(ready);
  ASSERT_EQ(ready->at("ok"), true) << ready->dump();

  std::vector<VisibleWindow> windows;
  ASSERT_TRUE(eventually([&] {
    windows = visible_windows_of(app_.pid());
    return windows.size() == 1 && windows[0].title == "SelVaRin";
  }, 30s)) << "the main window never came up alone";
  // The accelerator goes to the focused window, whose menu bar takes it before the page does.
  std::optional<fw::Json> picked;
  ASSERT_TRUE(eventually([&] {
    const std::string keys = "xdotool windowactivate --sync " + windows[0].id + " key --clearmodifiers ctrl+shift+k";
    if (std::system(keys.c_str()) != 0) return false;
    return eventually([&] {
      return (picked = server_->find_report([](const fw::Json& r) { return r.value("step", "") == "picked"; })).has_value();
    }, 3s);
  }, 45s)) << "the picked item never reached the page";
  EXPECT_EQ(picked->at("value"), "e2e-ping");
}

}  // namespace
}  // namespace e2e

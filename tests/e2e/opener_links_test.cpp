// The real program under a private X display: link clicks in "main" that the opener takes over, and
// a page link that still navigates. The desktop's default handler is a recorder on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/desktop.hpp"

namespace e2e {
namespace {

const std::string kProgram = SELVARIN_E2E_PROGRAM;
constexpr int kPort = SELVARIN_E2E_PORT;

// Synthetic clicks: what the page sees of them is what a user's click gives the opener's script.
constexpr const char* kLinksPage = R"(<!DOCTYPE html>
<meta charset="utf-8">
<a id="blank" href="https://blank.example/path?q=1" target="_blank">new window</a>
<a id="ctrl" href="https://ctrl.example/">ctrl</a>
<a id="same" href="#moved">same page</a>
<div id="moved"></div>
<script>
function report(entry) { fetch("/report?" + encodeURIComponent(JSON.stringify(entry))).catch(function () {}); }
function click(id, keys) {
  var e = new MouseEvent("click", Object.assign({bubbles: true, cancelable: true, button: 0, view: window}, keys));
  document.getElementById(id).dispatchEvent(e);
  return e.defaultPrevented;
}
window.addEventListener("hashchange", function () { report({hash: location.hash}); });
window.selvarin.invoke("set_complete", {task: "frontend"});
report({prevented: {blank: click("blank", {}), ctrl: click("ctrl", {ctrlKey: true}), same: click("same", {})}});
</script>
)";

constexpr const char* kRecorder = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$SELVARIN_E2E_OPENED\"\n";

class OpenerLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = scratch_dir(name);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    std::filesystem::create_directories(dir_ + "/site");
    std::ofstream(dir_ + "/site/index.html") << kLinksPage;
    std::filesystem::create_directories(dir_ + "/bin");
    const std::string recorder = dir_ + "/bin/xdg-open";
    std::ofstream(recorder) << kRecorder;
    ASSERT_EQ(::chmod(recorder.c_str(), 0700), 0);
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_ + "/bin:" + saved_path_).c_str(), 1);
    ::setenv("SELVARIN_E2E_OPENED", opened_file().c_str(), 1);
    desktop_.emplace();
    server_.emplace(dir_ + "/site", kPort, dir_ + "/server.log");
  }
  void TearDown() override {
    if (::testing::Test::HasFailure())
      std::cerr << "--- program stdout\n" << read_file(dir_ + "/app.out") << "--- program stderr\n"
                << read_file(dir_ + "/app.err") << "--- opened\n" << read_file(opened_file());
    app_.stop();
    ::setenv("PATH", saved_path_.c_str(), 1);
  }
  std::string opened_file() const { return dir_ + "/opened.txt"; }

  std::string dir_;
  std::string saved_path_;
  std::optional<Desktop> desktop_;
  std::optional<DemoServer> server_;
  Process app_;
};

TEST_F(OpenerLinksTest, NewWindowAndCtrlClicksGoToTheDefaultHandlerAndPageLinksNavigate) {
  app_ = Process::start({kProgram}, dir_ + "/app.out", dir_ + "/app.err");
  std::optional<fw::Json> clicked;
  ASSERT_TRUE(eventually([&] {
    clicked = server_->find_report([](const fw::Json& r) { return r.contains("prevented"); });
    return clicked.has_value();
  }, 30s)) << "the page never clicked";
  EXPECT_EQ(clicked->at("prevented"), (fw::Json{{"blank", true}, {"ctrl", true}, {"same", false}}));
  EXPECT_TRUE(eventually([&] { return read_file(opened_file()) == "https://blank.example/path?q=1\nhttps://ctrl.example/\n"; }, 15s));
  EXPECT_TRUE(eventually([&] {
    return server_->find_report([](const fw::Json& r) { return r.value("hash", "") == "#moved"; }).has_value();
  }, 15s)) << "the page link did not navigate";
}

}  // namespace
}  // namespace e2e

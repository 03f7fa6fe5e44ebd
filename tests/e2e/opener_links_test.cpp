// The real program under a private X display: link clicks in "main" that the opener takes over, a
// page link that still navigates, and many starts at once. The desktop's default handler is a
// recorder on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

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
window.selvarin.listen("app:deep-link-received", function (e) { report({link: e.payload}); }).then(function () {
  report({listening: true});
});
window.selvarin.invoke("set_complete", {task: "frontend"});
report({prevented: {blank: click("blank", {}), ctrl: click("ctrl", {ctrlKey: true}), same: click("same", {})}});
</script>
)";

constexpr const char* kRecorder = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$SELVARIN_E2E_OPENED\"\n";

class OpenerLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(session_.dir() + "/site");
    std::ofstream(session_.dir() + "/site/index.html") << kLinksPage;
    std::filesystem::create_directories(session_.dir() + "/bin");
    const std::string recorder = session_.dir() + "/bin/xdg-open";
    std::ofstream(recorder) << kRecorder;
    ASSERT_EQ(::chmod(recorder.c_str(), 0700), 0);
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (session_.dir() + "/bin:" + saved_path_).c_str(), 1);
    ::setenv("SELVARIN_E2E_OPENED", opened_file().c_str(), 1);
    server_.emplace(session_.dir() + "/site", kPort, session_.dir() + "/server.log");
  }
  void TearDown() override {
    if (::testing::Test::HasFailure())
      std::cerr << session_.output_of() << "--- opened\n" << read_file(opened_file());
    app_.stop();
    ::setenv("PATH", saved_path_.c_str(), 1);
  }
  std::string opened_file() const { return session_.dir() + "/opened.txt"; }

  Session session_;
  std::string saved_path_;
  std::optional<DemoServer> server_;
  Process app_;
};

TEST_F(OpenerLinksTest, NewWindowAndCtrlClicksGoToTheDefaultHandlerAndPageLinksNavigate) {
  app_ = session_.start({kProgram});
  std::optional<fw::Json> clicked;
  ASSERT_TRUE(eventually([&] {
    clicked = server_->find_report([](const fw::Json& r) { return r.contains("prevented"); });
    return clicked.has_value();
  }, 30s)) << "the page never clicked";
  EXPECT_EQ(clicked->at("prevented"), (fw::Json{{"blank", true}, {"ctrl", true}, {"same", false}}));
  // Each address is handed on by a task of its own, so they may come in either order.
  EXPECT_TRUE(eventually([&] {
    const std::string opened = read_file(opened_file());
    return opened.size() == 53 && opened.find("https://blank.example/path?q=1\n") != std::string::npos &&
           opened.find("https://ctrl.example/\n") != std::string::npos;
  }, 15s));
  EXPECT_TRUE(eventually([&] {
    return server_->find_report([](const fw::Json& r) { return r.value("hash", "") == "#moved"; }).has_value();
  }, 15s)) << "the page link did not navigate";
}

// The first start may still be building its windows when the others hand over: every other start
// ends with 0 and its link is forwarded; links sent once the page listens reach the page.
TEST_F(OpenerLinksTest, TwentyStartsAtOnceLeaveOneInstanceThatForwardsEveryLink) {
  constexpr int kStarts = 20;
  for (int round = 0; round < 3; ++round) {
    const std::string run_dir = session_.dir() + "/round-" + std::to_string(round);
    std::filesystem::create_directories(run_dir);
    // A socket's path has room for about a hundred bytes: the rendezvous gets a short folder.
    std::string rendezvous = "/tmp/selvarin-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(rendezvous.data()), nullptr);
    ::setenv("XDG_RUNTIME_DIR", rendezvous.c_str(), 1);
    auto link = [&](int i) { return "zrl-web://round-" + std::to_string(round) + "/start-" + std::to_string(i) + "/"; };
    auto out = [&](int i) { return run_dir + "/" + std::to_string(i) + ".out"; };
    std::vector<Process> starts;
    for (int i = 0; i < kStarts; ++i)
      starts.push_back(Process::start({kProgram, link(i)}, out(i), run_dir + "/" + std::to_string(i) + ".err"));
    std::map<int, int> codes;
    ASSERT_TRUE(eventually([&] {
      for (int i = 0; i < kStarts; ++i)
        if (!codes.contains(i))
          if (auto code = starts[static_cast<size_t>(i)].wait_exit(0ms)) codes[i] = *code;
      return codes.size() >= kStarts - 1;
    }, 60s)) << "round " << round << ": " << codes.size() << " ended";
    ASSERT_EQ(codes.size(), kStarts - 1u) << "round " << round;
    int survivor = 0;
    while (codes.contains(survivor)) ++survivor;
    for (const auto& [i, code] : codes)
      EXPECT_EQ(code, 0) << "round " << round << " start " << i << ": " << read_file(run_dir + "/" + std::to_string(i) + ".err");
    ASSERT_TRUE(eventually([&] {
      const std::string text = read_file(out(survivor));
      for (int i = 0; i < kStarts; ++i)
        if (i != survivor && text.find("Forwarding Deep Link: " + link(i) + "\n") == std::string::npos) return false;
      return true;
    }, 15s)) << "round " << round << ": not every link was forwarded\n" << read_file(out(survivor));
    // Each round's page reports once that it listens.
    ASSERT_TRUE(eventually([&] {
      const auto reports = server_->reports();
      return std::count_if(reports.begin(), reports.end(), [](const fw::Json& r) { return r.contains("listening"); }) > round;
    }, 30s));
    const std::string late = "zrl-web://round-" + std::to_string(round) + "/late";
    Process again = Process::start({kProgram, late}, run_dir + "/late.out", run_dir + "/late.err");
    EXPECT_EQ(again.wait_exit(15s), 0) << read_file(run_dir + "/late.err");
    EXPECT_TRUE(eventually([&] {
      return server_->find_report([&](const fw::Json& r) { return r.value("link", "") == late; }).has_value();
    }, 15s)) << "round " << round << ": the page never saw " << late;
    starts[static_cast<size_t>(survivor)].stop();
    std::filesystem::remove_all(rendezvous);
  }
}

}  // namespace
}  // namespace e2e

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
  void SetUp() override { server_.emplace(kDemoDir, kPort, session_.dir() + "/server.log"); }
  void TearDown() override {
    if (::testing::Test::HasFailure()) std::cerr << session_.output_of();
    app_.stop();
  }

  void start_program() { app_ = session_.start({kProgram}); }

  // Serves `files` (name -> content) from a fresh folder on the application's origin instead of the demo.
  void serve_app_pages(const std::vector<std::pair<std::string, std::string>>& files) {
    server_.reset();
    server_.emplace(write_pages("app-pages", files), kPort, session_.dir() + "/server.log");
  }
  std::string write_pages(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = session_.dir() + "/" + name;
    std::filesystem::create_directories(folder);
    for (const auto& [file, content] : files) {
      std::filesystem::create_directories(std::filesystem::path(folder + "/" + file).parent_path());
      write_file(folder + "/" + file, content);
    }
    return folder;
  }

  // A second start hands `link` over; the running instance prints its line before it emits.
  void hand_over_link(const std::string& link) {
    Process second = session_.start({kProgram, link}, "second");
    ASSERT_EQ(second.wait_exit(15s), 0) << session_.output_of("second");
    ASSERT_TRUE(eventually([&] {
      return read_file(session_.dir() + "/app.out").find("Forwarding Deep Link: " + link + "\n") != std::string::npos;
    }, 15s));
  }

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

  Session session_;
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
    return read_file(session_.dir() + "/app.out").find("Splash not found, stopping monitoring.\n") != std::string::npos;
  }, 15s)) << "the watcher did not end on a missing splash";
  EXPECT_EQ(read_file(session_.dir() + "/app.out").find("Splash destroyed"), std::string::npos);
  EXPECT_EQ(read_file(session_.dir() + "/app.err").find("panicked"), std::string::npos);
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
  EXPECT_NE(read_file(session_.dir() + "/app.out").find("Task completed: frontend"), std::string::npos);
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
  Process second = session_.start({kProgram, link}, "second");
  EXPECT_EQ(second.wait_exit(15s), 0) << session_.output_of("second");
  EXPECT_TRUE(eventually([&] {
    return server_->find_report([&](const fw::Json& r) { return r.value("payload", "") == link; }).has_value();
  }, 15s)) << "the page never saw the deep link";
  EXPECT_NE(read_file(session_.dir() + "/app.out").find("Forwarding Deep Link: " + link), std::string::npos);
}

// Reports to the serving origin, as the demo page does.
constexpr const char* kReportScript =
    "function report(entry) {"
    "  return fetch('/report?' + encodeURIComponent(JSON.stringify(entry)), {cache: 'no-store'}).catch(function () {});"
    "}";

// The page listens, then reloads itself five times; the sixth page listens once more.
TEST_F(ShellTest, APageThatListensOnceHearsEachEventOnceAfterReloads) {
  serve_app_pages({{"index.html", std::string("<!doctype html><meta charset=\"utf-8\"><title>app</title><script>") +
                                      kReportScript +
                                      "var loads = Number(sessionStorage.getItem('loads') || '0') + 1;"
                                      "sessionStorage.setItem('loads', String(loads));"
                                      "selvarin.listen('app:deep-link-received', function (e) {"
                                      "  report({load: loads, payload: e.payload});"
                                      "}).then(function () {"
                                      "  if (loads < 6) { location.reload(); return; }"
                                      "  report({listening: true, load: loads});"
                                      "});"
                                      "</script>"}});
  start_program();
  wait_for_page();
  const std::string first = "zrl-web://open/first";
  const std::string second = "zrl-web://open/second";
  hand_over_link(first);
  hand_over_link(second);
  // Deliveries keep their order: once the second link is in, every copy of the first is too.
  ASSERT_TRUE(eventually([&] {
    return server_->find_report([&](const fw::Json& r) { return r.value("payload", "") == second; }).has_value();
  }, 15s)) << "the page never heard the second link";
  std::vector<fw::Json> heard;
  for (const auto& r : server_->reports())
    if (r.contains("payload")) heard.push_back(r);
  const fw::Json expected = {{{"load", 6}, {"payload", first}}, {{"load", 6}, {"payload", second}}};
  EXPECT_EQ(fw::Json(heard), expected);
}

// "main" walks through addresses of the application's origin that hold characters the engine
// commits unescaped, then to the same server under another host name. Each page asks for the
// version: every page of the origin is answered, the other host is refused. A page moves on only once
// its report has reached the server: leaving earlier cancels the report's request.
TEST_F(ShellTest, EveryAddressOfTheApplicationsOriginGetsItsServiceCommands) {
  const std::vector<std::string> addresses = {"/?q=a|b", "/?q={x}", "/?q=a^b", "/?q=[1]",
                                              "/?q=a`b", "/a|b/",   "/x%ZZ",   "/?q=%"};
  const std::string foreign = "http://localhost:" + std::to_string(kPort) + "/?q=a|b";
  fw::Json steps = fw::Json::array();
  for (const std::string& address : addresses) steps.push_back(address);
  const std::string page = std::string("<!doctype html><meta charset=\"utf-8\"><title>app</title><script>") +
                           kReportScript + "var steps = " + steps.dump() + "; var foreign = '" + foreign + "';"
                           "var step = Number(sessionStorage.getItem('step') || '0');"
                           "function next() {"
                           "  location.href = step < steps.length ? steps[step] : foreign;"
                           "}"
                           "function ask(entry) {"
                           "  return selvarin.invoke('plugin:app|version', {}).then("
                           "    function (v) { entry.ok = true; entry.value = v; },"
                           "    function (e) { entry.ok = false; entry.value = e.message; }"
                           "  ).then(function () { entry.href = location.href; return report(entry); });"
                           "}"
                           "if (location.hostname !== '127.0.0.1') {"
                           "  ask({foreign: true});"
                           "} else if (location.search.indexOf('version=') >= 0) {"
                           "  next();"
                           "} else {"
                           "  ask({step: step}).then(function () {"
                           "    sessionStorage.setItem('step', String(++step));"
                           "    next();"
                           "  });"
                           "}"
                           "</script>";
  serve_app_pages({{"index.html", page}, {"a|b/index.html", page}, {"x%ZZ/index.html", page}});
  start_program();
  auto done = server_->wait_for_report(app_, [](const fw::Json& r) { return r.contains("foreign"); }, 60s);
  ASSERT_TRUE(done) << "the page never reached the other host\n" << server_->reports_text();
  EXPECT_EQ(done->at("ok"), false);
  EXPECT_EQ(done->at("value"), "Command plugin:app|version not allowed by ACL");
  for (size_t i = 0; i < addresses.size(); ++i) {
    auto answered = server_->find_report([&](const fw::Json& r) { return r.value("step", -1) == static_cast<int>(i); });
    ASSERT_TRUE(answered) << addresses[i] << "\n" << server_->reports_text();
    EXPECT_EQ(answered->at("value"), fw::Json("0.3.1")) << answered->dump();
    EXPECT_NE(answered->at("href").get<std::string>().find(addresses[i]), std::string::npos) << answered->dump();
  }
}

// The application's page listens, then "main" goes to a page of another origin, which takes the
// handler number the application's listener had. Nothing the application's page registered reaches it.
TEST_F(ShellTest, ListenersOfThePreviousPageReachNoForeignPage) {
  const int foreign_port = kPort + 1;
  const std::string foreign_url = "http://127.0.0.1:" + std::to_string(foreign_port) + "/foreign.html";
  serve_app_pages({{"index.html", std::string("<!doctype html><meta charset=\"utf-8\"><title>app</title><script>") +
                                      kReportScript +
                                      "selvarin.listen('app:deep-link-received', function () {}).then(function () {"
                                      "  report({listening: true});"
                                      "  location.href = '" + foreign_url + "';"
                                      "});"
                                      "</script>"}});
  // The foreign page calls greet once the test has seen the link go out: its reply comes after any
  // event that was sent to the page.
  const std::string foreign_dir = write_pages(
      "foreign-pages",
      {{"foreign.html", std::string("<!doctype html><meta charset=\"utf-8\"><title>foreign</title><script>") +
                            kReportScript +
                            "var ipc = window.__selvarin_ipc;"
                            "if (ipc) { ipc.addHandler(function (e) { report({leaked: e}); }); }"
                            "report({ready: !!ipc});"
                            "var poll = setInterval(function () {"
                            "  fetch('/go.txt', {cache: 'no-store'}).then(function (r) {"
                            "    if (!r.ok) { return; }"
                            "    clearInterval(poll);"
                            "    ipc.invoke('greet', {name: 'foreign'}).then(function (text) { report({greeted: text}); });"
                            "  }).catch(function () {});"
                            "}, 50);"
                            "</script>"}});
  DemoServer foreign(foreign_dir, foreign_port, session_.dir() + "/foreign.log");
  start_program();
  wait_for_page();
  ASSERT_TRUE(eventually([&] { return foreign.find_report([](const fw::Json& r) { return r.contains("ready"); }).has_value(); },
                         30s)) << "the foreign page never loaded";
  ASSERT_EQ(foreign.find_report([](const fw::Json& r) { return r.contains("ready"); })->at("ready"), true);
  hand_over_link("zrl-web://open/secret?token=1");
  write_file(foreign_dir + "/go.txt", "go");
  ASSERT_TRUE(eventually([&] { return foreign.find_report([](const fw::Json& r) { return r.contains("greeted"); }).has_value(); },
                         15s)) << "the foreign page's greet was never answered";
  EXPECT_FALSE(foreign.find_report([](const fw::Json& r) { return r.contains("leaked"); }))
      << foreign.find_report([](const fw::Json& r) { return r.contains("leaked"); })->dump();
}

}  // namespace
}  // namespace e2e

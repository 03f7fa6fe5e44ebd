// The shell on the headless back end: hand-over, setup hook, splash watcher, page commands.
#include "src/lib.hpp"

#include <chrono>

#include "framework/app/invoke.hpp"
#include "framework/base/percent.hpp"
#include "framework/services/builder.hpp"
#include "splash/splash_page.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using Op = fw::HeadlessBackend::Op;

// Counts how often `line` appears as a whole line: a hit must be followed by a newline and must
// start the text or follow a newline. For example, in "a\nba\na\n" with line "a", the hits at
// offsets 0 and 5 count and the one at offset 3, preceded by 'b', does not, giving 2.
size_t count_lines(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
    if (at == 0 || text[at - 1] == '\n') ++n;
  return n;
}

// The builder is kept in the fixture rather than on the stack of start_shell, so the reference
// handed to start still names a live object for the rest of the test.
class ShellTest : public testing_support::AppFixture {
 protected:
  void start_shell(fw::AppContext ctx = config::build_context()) {
    builder_.emplace(shell::make_builder());
    start(*builder_, std::move(ctx));
  }
  // Returns a copy of the setup flags taken under the lock, which is released at the end of the
  // statement, so each call is a fresh snapshot.
  shell::SetupState state() { return *app().state<shell::SetupStateMutex>().lock(); }
  std::optional<fw::Builder> builder_;
};

// Capture starts before the shell so the setup messages are seen. The output must begin with the
// backend lines. The first three back-end ops must be, in order, main created at the frontend URL,
// splash created blank and then navigated to its data URL. The destroy of splash and the show of
// main may come anywhere later.
TEST_F(ShellTest, BackendReportHandsOverFromSplashToMain) {
  testing::internal::CaptureStdout();
  start_shell();
  harness().run_until_idle();
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(out.find("Performing really heavy backend setup task...\nBackend setup task completed!\n"
                     "Task completed: backend\n"),
            0u)
      << out;
  EXPECT_FALSE(backend().window("splash"));
  ASSERT_TRUE(backend().window("main"));
  EXPECT_TRUE(backend().window("main")->visible);
  EXPECT_TRUE(state().backend_complete);
  EXPECT_FALSE(state().frontend_complete);
  EXPECT_FALSE(fw::Harness::exit_code(app()));  // the hand-over's destroy is no close

  auto ops = backend().ops();
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(ops[0], (Op{"create", "main", frontend_url()}));
  EXPECT_EQ(ops[1], (Op{"create", "splash", "about:blank"}));
  EXPECT_EQ(ops[2], (Op{"navigate", "splash", shell::splash_data_url()}));
  EXPECT_TRUE(std::find(ops.begin(), ops.end(), Op{"destroy", "splash", ""}) != ops.end());
  EXPECT_TRUE(std::find(ops.begin(), ops.end(), Op{"show", "main", ""}) != ops.end());
}

// The hand-over has already destroyed the splash, so a later report prints its error to stderr but
// still resolves with ok and a null value.
TEST_F(ShellTest, FrontendReportAfterTheHandOverFindsNoSplash) {
  start_shell();
  harness().run_until_idle();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto r = call("main", "set_complete", {{"task", "frontend"}});
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ok"], true);
  EXPECT_TRUE((*r)["value"].is_null());
  EXPECT_EQ(out, "Task completed: frontend\n");
  EXPECT_EQ(err, "Error: Could not find the splash or main window.\n");
  EXPECT_TRUE(state().frontend_complete);
  // The same task again: the flag stays, the hand-over is tried again.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(call("main", "set_complete", {{"task", "backend"}}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not find the splash or main window.\n");
  EXPECT_TRUE(state().backend_complete);
}

// "Backend" differs from a valid task only by case, so the report is treated as invalid. The test
// expects the state mutex to end up poisoned.
TEST_F(ShellTest, AnUnknownTaskPoisonsTheStateAndEveryLaterReportPanics) {
  start_shell();
  harness().run_until_idle();
  for (const char* bad : {"Backend"}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The panic ends the task; the call it dropped is still answered.
    EXPECT_EQ(rejection("main", "set_complete", {{"task", bad}}), "the command ended without an answer");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Task completed: ") + bad + "\n");
    EXPECT_NE(err.find("invalid task completed!"), std::string::npos);
  }
  EXPECT_TRUE(app().state<shell::SetupStateMutex>().is_poisoned());
  // Once the mutex is poisoned, even valid or empty task names fail with a PoisonError on stderr.
  // Stdout still gets the "Task completed" line each time.
  for (const char* later : {"frontend", "backend", ""}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(rejection("main", "set_complete", {{"task", later}}), "the command ended without an answer");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Task completed: ") + later + "\n");
    EXPECT_NE(err.find("PoisonError"), std::string::npos);
  }
  // The loop is still there for everything else.
  EXPECT_EQ(rejection("main", "greet", {{"name", "x"}}), "<resolved \"Hello x, from C++!\">");
}

// Each case fails argument checking before the command body runs, so nothing reaches stdout or
// stderr. An empty array is reported as a missing key, just as an empty object is.
TEST_F(ShellTest, ArgumentErrorsAreRejectedAndWriteNothing) {
  start_shell();
  harness().run_until_idle();
  struct Case {
    const char* command;
    fw::Json payload;
    std::string expected;
  } cases[] = {
      {"set_complete", fw::Json::object(),
       "invalid args `task` for command `set_complete`: command set_complete missing required key task"},
      {"greet", fw::Json::object(), "invalid args `name` for command `greet`: command greet missing required key name"},
      {"greet", fw::Json::array(), "invalid args `name` for command `greet`: command greet missing required key name"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(rejection("main", c.command, c.payload), c.expected);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  for (const char* command : {"set_complete", "greet"}) {
    // greet reads its argument from `name`, and set_complete reads it from `task`.
    std::string key = std::string(command) == "greet" ? "name" : "task";
    // A number where a string is expected yields a message that names the command and key and
    // mentions both types.
    std::string type_error = rejection("main", command, {{key, 1}});
    EXPECT_EQ(type_error.rfind("invalid args `" + key + "` for command `" + command + "`: ", 0), 0u) << type_error;
    EXPECT_NE(type_error.find("string"), std::string::npos);
    EXPECT_NE(type_error.find("number"), std::string::npos);

    // The id is drawn from the fixture's counter so it cannot collide with the ids that call hands
    // out. The message is built by hand because call always sends a `payload` key, while this one
    // sends `bytes` instead.
    uint64_t id = next_call_++;
    fw::Json msg = {{"id", id}, {"cmd", command}, {"key", fw::Harness::run_key(app())}, {"bytes", "AAE="}};
    backend().page_send("main", msg.dump(), frontend_url());
    harness().run_until_idle();
    auto r = reply("main", id);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["value"], "invalid args `" + key + "` for command `" + command + "`: command " + command +
                                 " expected a value for key " + key + " but the IPC call used a bytes payload");
  }
}

// A page at a foreign origin is still answered. An empty name is inserted as is.
TEST_F(ShellTest, GreetAnswersFromAnyWindowAndOrigin) {
  start_shell();
  harness().run_until_idle();
  EXPECT_EQ(rejection("main", "greet", {{"name", "Ana"}}), "<resolved \"Hello Ana, from C++!\">");
  EXPECT_EQ(rejection("main", "greet", {{"name", ""}}), "<resolved \"Hello , from C++!\">");
  EXPECT_EQ(rejection("main", "greet", {{"name", "Bo"}}, "https://elsewhere.example/"),
            "<resolved \"Hello Bo, from C++!\">");
  // ", from C++!" is 11 characters, so greet("") is "Hello " plus those 11.
  EXPECT_EQ(shell::greet("").size(), std::string("Hello ").size() + 11);
  // Command lookup is exact: a change of case, a trailing space or an extra character each gives
  // "not found".
  for (const char* near : {"Greet", "greet ", "greett", "set_Complete", "set_complete_"})
    EXPECT_EQ(rejection("main", near, {{"name", "x"}}), std::string("Command ") + near + " not found");
}

// The name value is 20000 opening brackets followed by 20000 closing ones, far past the 128-level
// limit. The reply must be a refusal with that limit in its text, logged once on stderr, and a
// later greet shows the message loop survived.
TEST_F(ShellTest, ANameNestedTwentyThousandDeepIsRefusedFromAForeignPage) {
  start_shell();
  harness().run_until_idle();
  const uint64_t id = next_call_++;
  const std::string body = R"({"id":)" + std::to_string(id) + R"(,"key":")" + fw::Harness::run_key(app()) +
                           R"(","cmd":"greet","payload":{"name":)" + std::string(20000, '[') + std::string(20000, ']') +
                           "}}";
  testing::internal::CaptureStderr();
  backend().page_send("main", body, "https://elsewhere.example/");
  harness().run_until_idle();
  const std::string err = testing::internal::GetCapturedStderr();
  auto r = reply("main", id);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (fw::Json{{"kind", "reply"}, {"id", id}, {"ok", false}, {"value", "message nests deeper than 128 levels"}}));
  EXPECT_EQ(err, "refused a page message: message nests deeper than 128 levels\n");
  EXPECT_EQ(rejection("main", "greet", {{"name", "x"}}), "<resolved \"Hello x, from C++!\">");
}

// dispatch_command returns true while stdout is still empty, so the command is queued on the
// runtime rather than run inline. Resolver id 99 is not taken from next_call_.
TEST_F(ShellTest, SetCompleteIsDispatchedBeforeItRuns) {
  start_shell();
  harness().run_until_idle();
  auto main = app().get_webview_window("main");
  ASSERT_TRUE(main);
  fw::Invocation inv{.message = {.command = "set_complete", .webview = *main, .payload = fw::Json{{"task", "backend"}}},
                     .resolver = fw::Resolver(app().core_ptr(), main->id(), 99, backend().page_reply(main->id())),
                     .grants = {}};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(shell::dispatch_command(inv));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // still queued on the runtime
  // Drains the queued set_complete so it runs before the test ends.
  harness().run_until_idle();
}

// The close arrives while the hand-over is still queued. The app must exit with 0 and request
// quit, and main must still be hidden because nothing has shown it yet.
TEST_F(ShellTest, ClosingTheSplashEndsTheApplicationWithZero) {
  start_shell();  // the hand-over has not run yet: its task is still queued
  ASSERT_TRUE(backend().window("splash"));
  backend().user_close("splash");
  // Processes the pending close event from the simulated user.
  backend().pump();
  EXPECT_EQ(fw::Harness::exit_code(app()), 0);
  EXPECT_TRUE(backend().quit_requested());
  EXPECT_FALSE(backend().window("main")->visible);
}

// With the splash entry removed from the settings, the hand-over reports one error on stderr. Over
// 30 virtual seconds stdout gets no splash or reload lines.
TEST_F(ShellTest, WithoutASplashWindowOnlyTheBackendTaskRuns) {
  fw::AppContext ctx = config::build_context();
  std::erase_if(ctx.settings.app.window_entries, [](const fw::WindowEntry& e) { return e.label == "splash"; });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  start_shell(std::move(ctx));
  harness().run_for(30s);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not find the splash or main window.\n");
  EXPECT_EQ(out.find("Splash"), std::string::npos);
  EXPECT_EQ(out.find("reload"), std::string::npos);
}

// The page starts with a newline and then '<', so its encoding starts "%0A%3C". "%3C%2Fhtml%3E" is
// the encoded closing html tag, and the container id has no characters that need encoding.
TEST_F(ShellTest, TheLoadingPageIsPercentEncodedIntoTheSplashWindow) {
  const std::string url = shell::splash_data_url();
  const std::string prefix = "data:text/html;charset=utf-8,";
  ASSERT_EQ(url.rfind(prefix, 0), 0u);
  EXPECT_EQ(url.substr(prefix.size()), fw::percent_encode(splash::splash_page()));
  EXPECT_EQ(url.substr(prefix.size(), 6), "%0A%3C");
  EXPECT_NE(url.find("%3C%2Fhtml%3E"), std::string::npos);
  EXPECT_NE(url.find("glob-load-cont"), std::string::npos);
}

// The watcher alone, with the hand-over held back.
class WatcherTest : public ShellTest {
 protected:
  // Uses the default builder with only the watcher spawned in setup, so no hand-over runs and the
  // splash stays visible unless a test changes it.
  void start_watcher(fw::AppContext ctx = config::build_context()) {
    builder_.emplace(fw::default_builder());
    builder_->setup([](fw::App& app) {
      app.spawn(shell::monitor_splash_window(app));
      return fw::Status{};
    });
    start(*builder_, std::move(ctx));
  }
  // Keeps only the navigations of main, the reloads the watcher issues, in the order they
  // happened.
  std::vector<Op> navigations_of_main() {
    std::vector<Op> out;
    for (const auto& op : backend().ops())
      if (op.kind == "navigate" && op.label == "main") out.push_back(op);
    return out;
  }
};

// Three reloads at 0s, 5s and 10s fall within 12s, each to the frontend URL. The test expects the
// virtual clock to stand at 10s, the time of the last reload, rather than at 12s.
TEST_F(WatcherTest, ReloadsMainEveryFiveSecondsWhileTheSplashIsVisible) {
  testing::internal::CaptureStdout();
  start_watcher();
  harness().run_for(12s);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_lines(out, "Attempted to reload main window..."), 3u) << out;
  auto navs = navigations_of_main();
  ASSERT_EQ(navs.size(), 3u);
  for (const auto& op : navs) EXPECT_EQ(op.detail, frontend_url());
  EXPECT_EQ(harness().runtime().now(), 10s);
}

// The splash is destroyed before the first check, so the watcher stops at once with the "not
// found" message and never reloads main.
TEST_F(WatcherTest, StopsWhenTheSplashIsGoneOrHidden) {
  testing::internal::CaptureStdout();
  start_watcher();
  backend().destroy_window(backend().window("splash")->id);
  harness().run_for(20s);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Splash not found, stopping monitoring.\n");
  EXPECT_TRUE(navigations_of_main().empty());
}

// After one idle run the first reload has happened. Hiding the splash then ends the watcher with
// the "destroyed" message, the same path as a destroyed window.
TEST_F(WatcherTest, AHiddenSplashCountsAsDestroyed) {
  testing::internal::CaptureStdout();
  start_watcher();
  harness().run_until_idle();
  (void)backend().hide(backend().window("splash")->id);
  harness().run_for(20s);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Attempted to reload main window...\nSplash destroyed, stopping monitoring.\n");
}

// A development URL in the build settings replaces the frontend URL for the reload, and
// main_window_url reports the same value.
TEST_F(WatcherTest, ADevelopmentUrlTakesPrecedence) {
  fw::AppContext ctx = config::build_context();
  ctx.settings.build.dev_url = *fw::Url::parse("http://localhost:5173/dev");
  start_watcher(std::move(ctx));
  harness().run_until_idle();
  auto navs = navigations_of_main();
  ASSERT_EQ(navs.size(), 1u);
  EXPECT_EQ(navs[0].detail, "http://localhost:5173/dev");
  EXPECT_EQ(shell::main_window_url(app()), "http://localhost:5173/dev");
}

}  // namespace

// Start-up order, window creation failures, managed state, events and tasks.
#include <gtest/gtest.h>

#include <thread>

#include "embedded/js_core.hpp"
#include "embedded/js_ipc.hpp"
#include "framework/app/invoke.hpp"
#include "framework/app/service.hpp"
#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

using testing_support::AppFixture;

// Records when the framework reaches it.
class RecordingService : public fw::Service {
 public:
  // Borrows the log, which must outlive the service; settings_seen is optional, and when it is
  // given, initialize writes the settings it received into it.
  RecordingService(std::string name, std::vector<std::string>* log, fw::Json* settings_seen = nullptr)
      : name_(std::move(name)), log_(log), settings_seen_(settings_seen) {}
  std::string_view name() const override { return name_; }
  fw::Status initialize(fw::App& app, const fw::Json& settings) override {
    // Logging the window count at initialize time lets a test show whether services run before any
    // window has been created.
    log_->push_back("init " + name_ + " windows=" + std::to_string(app.webview_windows().size()));
    if (settings_seen_) *settings_seen_ = settings;
    return {};
  }
  // Each webview gets the service's name wrapped in a block comment as its init script, so a test
  // can find this service's script by its exact text.
  std::string init_script() const override { return "/*" + name_ + "*/"; }
  // Only logs, so the test can read the order in which services are shut down.
  void shutdown() override { log_->push_back("shutdown " + name_); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  fw::Json* settings_seen_;
};

// Each test gets a fresh default builder and an empty log, which the recording services append to.
class AppTest : public AppFixture {
 protected:
  fw::Builder builder_ = fw::default_builder();
  std::vector<std::string> log_;
};

// Both services initialize in the order they were added, with no windows yet; then the configured
// windows are created; then the setup hook runs and sees both.
TEST_F(AppTest, ServicesThenWindowsThenTheHook) {
  fw::Json updater_settings;
  builder_.add_service(std::make_unique<RecordingService>("updater", &log_, &updater_settings));
  builder_.add_service(std::make_unique<RecordingService>("dialog", &log_));
  builder_.setup([this](fw::App& app) {
    log_.push_back("hook windows=" + std::to_string(app.webview_windows().size()));
    return fw::Status{};
  });
  start(builder_);
  // Zero windows at each initialize and two at the hook shows that all services finish before
  // window creation, and that window creation finishes before the hook.
  EXPECT_EQ(log_, (std::vector<std::string>{"init updater windows=0", "init dialog windows=0", "hook windows=2"}));
  EXPECT_EQ(backend().created_labels(), (std::vector<std::string>{"main", "splash"}));
  // The updater's settings reached initialize: they contain a pubkey entry taken from the built
  // context.
  EXPECT_TRUE(updater_settings.contains("pubkey"));
  // From the configured entries, main is created hidden and splash is created visible.
  EXPECT_FALSE(backend().window("main")->visible);
  EXPECT_TRUE(backend().window("splash")->visible);
  // Services are shut down in reverse order, so updater, added first, is logged last.
  fw::Harness::shutdown_services(app());
  EXPECT_EQ(log_.back(), "shutdown updater");  // reverse order
}

TEST_F(AppTest, EveryWebviewGetsTheBridgeThenServiceThenPageScripts) {
  builder_.add_service(std::make_unique<RecordingService>("dialog", &log_));
  start(builder_);
  for (const char* label : {"main", "splash"}) {
    auto window = backend().window(label);
    ASSERT_TRUE(window);
    const auto& scripts = window->setup.init_scripts;
    // One ipc script, one script per service (here only dialog), then nine more that begin with
    // the core script.
    ASSERT_EQ(scripts.size(), 1u + 1u + 9u);
    // The bridge script carries this run's key, which a page must send back with every call.
    EXPECT_NE(window->setup.bridge_script.find(fw::Harness::run_key(app())), std::string::npos);
    EXPECT_EQ(scripts[0], js_ipc_view());
    EXPECT_EQ(scripts[1], "/*dialog*/");
    EXPECT_EQ(scripts[2], js_core_view());
    // Every webview's data directory sits under the fixture's directory, in data/ followed by the
    // app identifier.
    EXPECT_EQ(window->setup.data_directory, dir_ + "/data/com.dunakest");
    ASSERT_TRUE(window->setup.default_icon);
    // At four bytes of RGBA per pixel, 1024 bytes make 256 pixels.
    EXPECT_EQ(window->setup.default_icon->rgba.size(), 1024u);
  }
}

// Each case breaks only the second window entry, so main is created first and the failure comes on
// the next entry.
TEST_F(AppTest, AWindowThatCannotBeCreatedFailsTheSetupAndTheHookNeverRuns) {
  // Each case holds a name for failure output, an edit to the window entries, and a text the panic
  // message must contain.
  struct Case {
    const char* what;
    std::function<void(std::vector<fw::WindowEntry>&)> change;
    const char* message_part;
  } cases[] = {
      {"bad label", [](auto& e) { e[1].label = "splash window"; }, "Window labels must only include"},
      {"duplicate", [](auto& e) { e[1].label = "main"; }, "already exists"},
      {"no parent", [](auto& e) { e[1].parent = "nowhere"; }, "nowhere"},
      {"data page", [](auto& e) { e[1].url = fw::SchemeUrl{*fw::Url::parse("data:text/html,x")}; }, "data"},
  };
  // A fresh harness and builder for every case keep one case's windows and hook state out of the
  // next.
  for (const auto& c : cases) {
    fw::Harness harness;
    fw::Builder builder = fw::default_builder();
    bool hook_ran = false;
    builder.setup([&](fw::App&) {
      hook_ran = true;
      return fw::Status{};
    });
    fw::AppContext ctx = config::build_context();
    // Index 1 is the second entry; the first must stay valid for the created-labels check below.
    c.change(ctx.settings.app.window_entries);
    try {
      (void)harness.start(builder, std::move(ctx));
      // Reaching this line means start returned instead of panicking, which fails the case.
      ADD_FAILURE() << c.what << ": no panic";
    } catch (const fw::Panic& p) {
      // rfind with position 0 returns 0 only when the message starts with the prefix.
      EXPECT_EQ(p.message().rfind("Failed to setup app: ", 0), 0u) << p.message();
      EXPECT_NE(p.message().find(c.message_part), std::string::npos) << c.what << ": " << p.message();
    }
    EXPECT_FALSE(hook_ran) << c.what;
    // Creation stops at the bad entry: only main exists, and the hook never ran.
    EXPECT_EQ(harness.backend().created_labels(), std::vector<std::string>{"main"}) << c.what;
  }
}

// A service whose initialize fails makes start return an error rather than panic.
TEST_F(AppTest, AServiceThatCannotReadItsSettingsStopsTheBuild) {
  builder_.add_service(fw::make_updater_service());
  fw::AppContext ctx = config::build_context();
  // An http endpoint is refused by the updater service at initialize.
  ctx.settings.plugins["updater"]["endpoints"] = {"http://updates.example/latest.json"};
  auto r = harness().start(builder_, std::move(ctx));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "failed to initialize service \"updater\": The configured updater endpoint must use a secure protocol "
            "like `https`.");
  // Services initialize before any window is made, so the failure leaves no window behind.
  EXPECT_TRUE(backend().created_labels().empty());
}

TEST_F(AppTest, AHookErrorIsFatal) {
  // An error returned by the setup hook becomes a panic with the same prefix as a window failure.
  builder_.setup([](fw::App&) { return fw::Status(fw::error("no network")); });
  try {
    start(builder_);
    ADD_FAILURE() << "no panic";
  } catch (const fw::Panic& p) {
    EXPECT_EQ(p.message().rfind("Failed to setup app: ", 0), 0u);
    EXPECT_NE(p.message().find("no network"), std::string::npos);
  }
}

// State is keyed by its type: a second manage of the same type panics, and the first value is
// kept.
TEST_F(AppTest, ManagedStateByType) {
  struct Counter {
    int n = 0;
  };
  builder_.manage(Counter{3});
  EXPECT_THROW(builder_.manage(Counter{4}), fw::Panic);
  start(builder_);
  EXPECT_EQ(app().state<Counter>().n, 3);
  // A local type that is never managed, so asking for it must panic.
  struct Missing {};
  try {
    (void)app().state<Missing>();
    ADD_FAILURE();
  } catch (const fw::Panic& p) {
    EXPECT_EQ(p.message().rfind("state() called before manage() for ", 0), 0u);
    EXPECT_NE(p.message().find("Missing"), std::string::npos);
  }
  // The message for a command field whose state was never managed names both the field and the
  // command.
  EXPECT_EQ(fw::state_not_managed("state", "set_complete"),
            "state not managed for field `state` on command `set_complete`. You must call `.manage()` before using "
            "this command");
}

// A panic inside a spawned task is printed to stderr; the loop, the bridge and the app carry on.
TEST_F(AppTest, APanickingTaskEndsOnlyItself) {
  // This handler answers every command, so any name the test calls resolves.
  builder_.invoke_handler([](fw::Invocation inv) {
    inv.resolver.resolve("alive");
    return true;
  });
  start(builder_);
  testing::internal::CaptureStderr();
  app().spawn([] { fw::panic("task failed"); });
  harness().run_until_idle();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("task failed"), std::string::npos);
  // The bridge still answers after the panic, which shows the loop kept running.
  EXPECT_EQ(rejection("main", "anything"), "<resolved \"alive\">");
  // An empty exit code means the app is still running.
  EXPECT_FALSE(fw::Harness::exit_code(app()));
}

// A page gets one message an event, however many of its listeners hear it; its script calls them.
TEST_F(AppTest, EventsReachListenersAndTheListeningPagesOfTheirTarget) {
  start(builder_);
  std::vector<fw::Json> heard;
  // A listener on the app side, separate from any page's listeners.
  app().listen("ping", [&](const fw::Json& p) { heard.push_back(p); });
  // Main registers two page handlers for ping; the bridge resolves each listen with its handler
  // id.
  for (int handler : {5, 6})
    ASSERT_EQ(rejection("main", "plugin:event|listen", {{"event", "ping"}, {"handler", handler}}),
              "<resolved " + std::to_string(handler) + ">");
  ASSERT_EQ(rejection("main", "plugin:event|listen", {{"event", "other"}, {"handler", 8}}), "<resolved 8>");
  ASSERT_EQ(rejection("splash", "plugin:event|listen", {{"event", "ping"}, {"handler", 9}}), "<resolved 9>");

  // A plain emit reaches the app listener and every page that listens for ping.
  ASSERT_TRUE(app().emit("ping", fw::Json("all")).ok());
  // emit_to, sent from main, goes only to pages of the splash window.
  EXPECT_EQ(rejection("main", "plugin:event|emit_to", {{"target", "splash"}, {"event", "ping"}, {"payload", 2}}),
            "<resolved null>");
  harness().run_until_idle();
  // Keeps only event messages from a window's page inbox, skipping replies.
  auto events = [&](const char* label) {
    std::vector<fw::Json> out;
    auto window = backend().window(label);
    for (const auto& m : window->page_inbox)
      if (m["kind"] == "event") out.push_back(m);
    return out;
  };
  const fw::Json all = {{"kind", "event"}, {"event", "ping"}, {"payload", "all"}};
  // Main has two ping handlers but receives one message, because its script fans it out to the
  // handlers.
  EXPECT_EQ(events("main"), std::vector<fw::Json>{all});
  EXPECT_EQ(events("splash"), (std::vector<fw::Json>{all, {{"kind", "event"}, {"event", "ping"}, {"payload", 2}}}));
  // The app listener heard only the plain emit; the emit_to aimed at splash did not reach it.
  EXPECT_EQ(heard, std::vector<fw::Json>{"all"});
  // Written once for all the pages it goes to.
  EXPECT_EQ(backend().window("main")->page_events.front(), backend().window("splash")->page_events.front());

  // The page hears an event while any of its listeners of that name is left.
  for (int handler : {5, 6}) {
    // Traced: drop 5 and emit 5, and handler 6 still listens, so main gets payload 5; drop 6 and
    // emit 6, and main has no listener left, so nothing comes.
    ASSERT_EQ(rejection("main", "plugin:event|unlisten", {{"event", "ping"}, {"handler", handler}}),
              "<resolved null>");
    ASSERT_TRUE(app().emit("ping", handler).ok());
    harness().run_until_idle();
  }
  // The earlier "all" plus payload 5 make two events.
  EXPECT_EQ(events("main").size(), 2u);
  EXPECT_EQ(events("main").back()["payload"], 5);
}

// Handler ids are a page's own and start over in each page: nothing the old page registered may
// reach the next one, and an event already on its way to the old page is not the next page's.
TEST_F(AppTest, APagesListenersEndWithThePage) {
  start(builder_);
  // Collects event payloads that arrived at main after a given inbox position.
  auto events_since = [&](size_t from) {
    std::vector<fw::Json> out;
    const auto inbox = backend().window("main")->page_inbox;
    for (size_t i = from; i < inbox.size(); ++i)
      if (inbox[i]["kind"] == "event") out.push_back(inbox[i]["payload"]);
    return out;
  };
  // Each page registers handler 1; ids are per page, so every page may reuse 1.
  auto listen = [&] {
    ASSERT_EQ(rejection("main", "plugin:event|listen", {{"event", "ping"}, {"handler", 1}}), "<resolved 1>");
  };
  // Five reloads, each after a listen; if an old page's registration survived, the emit below
  // could add more events.
  for (int load = 0; load < 5; ++load) {
    listen();
    backend().page_commit("main");  // a reload
  }
  listen();
  size_t mark = backend().window("main")->page_inbox.size();
  ASSERT_TRUE(app().emit("ping", 1).ok());
  harness().run_until_idle();
  // Exactly one event, from the current page's single registration.
  EXPECT_EQ(events_since(mark), std::vector<fw::Json>{1});

  // Emitted off the loop, then the page goes before the loop delivers it.
  mark = backend().window("main")->page_inbox.size();
  // The emit is made on another thread and queued; the reload happens before the loop delivers it.
  std::thread([&] { ASSERT_TRUE(app().emit("ping", 2).ok()); }).join();
  backend().page_commit("main");
  listen();
  harness().run_until_idle();
  // The new page registered the same event and id, yet the queued event was for the old page and
  // is dropped.
  EXPECT_TRUE(events_since(mark).empty());

  // A navigation of the window (here the framework's own) ends them as a reload does.
  ASSERT_TRUE(app().get_webview_window("main")->navigate(*fw::Url::parse("https://foreign.example/")).ok());
  mark = backend().window("main")->page_inbox.size();
  ASSERT_TRUE(app().emit("ping", 3).ok());
  ASSERT_TRUE(app().emit_to("main", "ping", 4).ok());
  harness().run_until_idle();
  EXPECT_TRUE(events_since(mark).empty());
}

// An emit on the loop reaches the pages at once, yet never ahead of one emitted before it elsewhere.
TEST_F(AppTest, EventsReachAPageInTheOrderTheyWereEmitted) {
  start(builder_);
  ASSERT_EQ(rejection("main", "plugin:event|listen", {{"event", "ping"}, {"handler", 1}}), "<resolved 1>");
  const size_t mark = backend().window("main")->page_inbox.size();
  auto payloads = [&] {
    std::vector<fw::Json> out;
    const auto inbox = backend().window("main")->page_inbox;
    for (size_t i = mark; i < inbox.size(); ++i) out.push_back(inbox[i]["payload"]);
    return out;
  };
  // An emit from another thread is only queued until the loop runs.
  std::thread([&] { ASSERT_TRUE(app().emit("ping", 1).ok()); }).join();
  // This emit is made on the loop but waits behind the queued one, so the order stays 1 then 2.
  ASSERT_TRUE(app().emit("ping", 2).ok());
  harness().run_until_idle();
  EXPECT_EQ(payloads(), (std::vector<fw::Json>{1, 2}));
  // With the queue empty, an emit on the loop reaches the page without waiting for run_until_idle.
  ASSERT_TRUE(app().emit("ping", 3).ok());
  EXPECT_EQ(payloads(), (std::vector<fw::Json>{1, 2, 3}));
}

// A page decides how many listeners it registers: one per handler and event, and a bounded number.
TEST_F(AppTest, APageHoldsEachListenerOnceAndABoundedNumberOfThem) {
  start(builder_);
  // Listening twice with the same handler and event is accepted, but the listener is held once.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(rejection("main", "plugin:event|listen", {{"event", "ping"}, {"handler", 1}}), "<resolved 1>");
  const size_t before = backend().window("main")->page_inbox.size();
  ASSERT_TRUE(app().emit("ping", nullptr).ok());
  harness().run_until_idle();
  // One emit adds one message, which shows the duplicate was not stored.
  EXPECT_EQ(backend().window("main")->page_inbox.size(), before + 1);

  const fw::WindowId main = app().get_webview_window("main")->id();
  // Together with handler 1, this fills the page up to kMaxPageListeners distinct listeners.
  for (uint64_t handler = 2; handler <= fw::App::kMaxPageListeners; ++handler)
    ASSERT_TRUE(app().listen_page(main, "ping", handler));
  // A new listener beyond the limit is refused, whatever event it names.
  EXPECT_EQ(rejection("main", "plugin:event|listen", {{"event", "other"}, {"handler", 20000}}),
            "a page may hold at most 10000 listeners");
  // Handler 7 on ping is already held, so this listen is accepted without adding to the count.
  EXPECT_EQ(rejection("main", "plugin:event|listen", {{"event", "ping"}, {"handler", 7}}), "<resolved 7>");
  // A reload empties the page's set, so new listeners fit again.
  backend().page_commit("main");
  EXPECT_EQ(rejection("main", "plugin:event|listen", {{"event", "other"}, {"handler", 1}}), "<resolved 1>");
}

TEST_F(AppTest, DroppedFilesReachTheWindowsListenersAndItsPages) {
  start(builder_);
  std::vector<fw::WindowEvent> seen;
  // A window-event listener on splash, separate from the page listeners.
  app().get_webview_window("splash")->on_window_event([&](const fw::WindowEvent& e) { seen.push_back(e); });
  ASSERT_EQ(rejection("splash", "plugin:event|listen", {{"event", "selvarin://drag-drop"}, {"handler", 3}}),
            "<resolved 3>");
  ASSERT_EQ(rejection("main", "plugin:event|listen", {{"event", "selvarin://drag-drop"}, {"handler", 4}}),
            "<resolved 4>");
  // Simulates the user dropping two files on splash; one path contains a space.
  backend().user_drop("splash", {"/home/u/a.txt", "/home/u/b c.png"});
  harness().run_until_idle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, fw::WindowEventKind::DragDrop);
  auto splash = backend().window("splash");
  ASSERT_EQ(splash->page_inbox.back()["kind"], "event");
  // The page event carries the dropped paths unchanged, in the order given.
  EXPECT_EQ(splash->page_inbox.back()["payload"]["paths"], (fw::Json{"/home/u/a.txt", "/home/u/b c.png"}));
  auto main = backend().window("main");
  // Main listens for the same event name, but a drop on splash is not delivered to main.
  for (const auto& m : main->page_inbox) EXPECT_NE(m["kind"], "event");
}

// A task that requests a destroy and one that looks the window up next must agree, although the
// loop has not carried the destroy out yet; the loop itself still sees the window until it does.
TEST_F(AppTest, AWindowWhoseDestroyWasRequestedIsGoneForOtherThreadsAtOnce) {
  start(builder_);
  auto splash = app().get_webview_window("splash");
  ASSERT_TRUE(splash);
  int destroyed_events = 0;
  // Counts Destroyed events only, so the check below can show it fired exactly once.
  splash->on_window_event([&](const fw::WindowEvent& e) { destroyed_events += e.kind == fw::WindowEventKind::Destroyed; });
  bool found_by_label = true;
  std::vector<std::string> labels;
  std::thread worker([&] {
    // A destroy requested off the loop is only queued for the loop to carry out.
    ASSERT_TRUE(splash->destroy().ok());
    // In the same thread, right after the request, lookups by label and the window list already
    // leave splash out.
    found_by_label = app().get_webview_window("splash").has_value();
    for (const auto& w : app().webview_windows()) labels.push_back(w.label());
  });
  worker.join();
  EXPECT_FALSE(found_by_label);
  EXPECT_EQ(labels, std::vector<std::string>{"main"});
  // On the loop thread, splash is still found until the loop runs the destroy.
  EXPECT_TRUE(app().get_webview_window("splash"));
  EXPECT_EQ(app().webview_windows().size(), 2u);
  EXPECT_TRUE(backend().window("splash"));

  // Running the loop carries out the destroy, fires Destroyed, and removes the window everywhere.
  harness().run_until_idle();
  EXPECT_EQ(destroyed_events, 1);
  EXPECT_FALSE(app().get_webview_window("splash"));
  EXPECT_FALSE(backend().window("splash"));
}

TEST_F(AppTest, AUserClosingTheLastWindowEndsTheApplication) {
  start(builder_);
  backend().user_close("main");  // hidden windows count: the splash is still there
  backend().pump();
  EXPECT_FALSE(fw::Harness::exit_code(app()));
  // The closed window is gone from the backend, yet the app keeps running.
  EXPECT_FALSE(backend().window("main"));
  backend().user_close("splash");
  backend().pump();
  // Closing the last remaining window ends the app with exit code 0.
  EXPECT_EQ(fw::Harness::exit_code(app()), 0);
}

}  // namespace

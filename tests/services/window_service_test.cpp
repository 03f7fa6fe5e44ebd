// The window and webview services on the headless model, called from the pages as through the
// bridge: "main" (630 x 420, its limits equal to its size, hidden) and "splash" (800 x 600, shown).
#include <gtest/gtest.h>

#include "framework/services/builder.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

using fw::Json;

// Each test gets a fresh application started from the default builder, so state changed in one
// test never carries into the next.
class WindowServiceTest : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start(builder_);
  }

  // The value a call resolves with; a rejection fails the test.
  Json value(std::string_view label, std::string_view command, Json args = Json::object()) {
    // Short names go to the window service: "title" becomes "plugin:window|title", while
    // "plugin:webview|print" is passed on unchanged.
    const std::string key = command.starts_with("plugin:") ? std::string(command) : "plugin:window|" + std::string(command);
    auto r = call(label, key, std::move(args));
    // An empty result means no reply came, as when the calling window is destroyed by the call;
    // null is returned after the failure is recorded.
    if (!r) {
      ADD_FAILURE() << command << ": no reply";
      return nullptr;
    }
    // A reply carries ok and value; on a refusal, value holds the message, which is printed with
    // the failure.
    EXPECT_EQ((*r)["ok"], true) << command << " " << (*r)["value"];
    return (*r)["value"];
  }

  // Labels in the order the application lists its webview windows.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& w : app().webview_windows()) out.push_back(w.label());
    return out;
  }

  fw::Builder builder_ = fw::default_builder();
};

// Build the width/height and x/y objects the window service both takes and answers with.
Json size(int w, int h) { return {{"width", w}, {"height", h}}; }
Json position(int x, int y) { return {{"x", x}, {"y", y}}; }

// Queries with no label argument answer for the calling window; a label argument redirects them to
// another window.
TEST_F(WindowServiceTest, QueriesAnswerFromTheWindowState) {
  struct Case {
    const char* label;
    const char* command;
    Json expected;
  } cases[] = {
      {"main", "title", "SelVaRin"},
      {"main", "inner_size", size(630, 420)},
      {"main", "outer_size", size(630, 450)},  // the model's 30-pixel title bar
      {"main", "inner_position", position(0, 30)},
      {"main", "outer_position", position(0, 0)},
      {"main", "scale_factor", 1.0},
      {"main", "theme", "light"},
      {"main", "is_visible", false},
      {"main", "is_focused", false},
      {"main", "is_resizable", true},
      {"main", "is_maximizable", true},
      {"main", "is_minimizable", true},
      {"main", "is_closable", true},
      {"main", "is_decorated", true},
      {"main", "is_enabled", true},
      {"main", "is_maximized", false},
      {"main", "is_minimized", false},
      {"main", "is_fullscreen", false},
      {"main", "is_always_on_top", false},
      {"splash", "title", "SelVaRin..."},
      {"splash", "inner_size", size(800, 600)},
      {"splash", "is_visible", true},
      {"splash", "is_focused", true},
  };
  for (const auto& c : cases) EXPECT_EQ(value(c.label, c.command), c.expected) << c.label << " " << c.command;
  // Another window's state, named by label, from the calling window.
  EXPECT_EQ(value("main", "title", {{"label", "splash"}}), "SelVaRin...");
  EXPECT_EQ(value("main", "get_all_windows"), Json({"main", "splash"}));
}

// Cases run in order on one application, so each sees the changes before it. After set_position to
// (-40, 25), the inner position is 30 lower at (-40, 55). After set_decorations turns the title
// bar off, the outer size equals the inner 630 x 420.
TEST_F(WindowServiceTest, ChangesAnswerWithTheStateAfterwardsAndQueriesAgree) {
  struct Case {
    const char* command;
    Json args;
    Json answer;
    const char* query;
    Json state;
  } cases[] = {
      {"set_title", {{"title", "Bonjour ✓"}}, "Bonjour ✓", "title", "Bonjour ✓"},
      // "main" keeps its 630 x 420 whatever is asked.
      {"set_size", {{"size", size(1000, 1000)}}, size(630, 420), "inner_size", size(630, 420)},
      {"set_size", {{"size", size(10, 10)}}, size(630, 420), "outer_size", size(630, 450)},
      {"set_size", {{"size", size(500, 300)}, {"label", "splash"}}, size(500, 300), "inner_size", size(500, 300)},
      {"set_position", {{"position", position(-40, 25)}}, position(-40, 25), "inner_position", position(-40, 55)},
      {"set_resizable", {{"value", false}}, false, "is_resizable", false},
      {"set_maximizable", {{"value", false}}, false, "is_maximizable", false},
      {"set_minimizable", {{"value", false}}, false, "is_minimizable", false},
      {"set_closable", {{"value", false}}, false, "is_closable", false},
      {"set_always_on_top", {{"value", true}}, true, "is_always_on_top", true},
      {"set_decorations", {{"value", false}}, false, "outer_size", size(630, 420)},
      {"set_skip_taskbar", {{"value", true}}, true, "is_decorated", false},
      {"show", Json::object(), nullptr, "is_visible", true},
      {"set_focus", Json::object(), nullptr, "is_focused", true},
      {"minimize", Json::object(), nullptr, "is_minimized", true},
      {"unminimize", Json::object(), nullptr, "is_minimized", false},
      // Maximizing "main" keeps its maximum size.
      {"maximize", Json::object(), nullptr, "inner_size", size(630, 420)},
      {"unmaximize", Json::object(), nullptr, "is_maximized", false},
      {"hide", Json::object(), nullptr, "is_visible", false},
      {"set_content_protected", {{"value", true}}, nullptr, "is_visible", false},
      {"set_fullscreen", {{"value", true}, {"label", "splash"}}, true, "outer_size", size(1920, 1080)},
  };
  // The queries after set_skip_taskbar and set_content_protected only confirm that those calls
  // leave the earlier decoration and hidden state as they were.
  for (const auto& c : cases) {
    EXPECT_EQ(value("main", c.command, c.args), c.answer) << c.command << " " << c.args;
    // The query goes to the window the change named, falling back to main, so the splash cases
    // check splash.
    EXPECT_EQ(value("main", c.query, {{"label", c.args.value("label", "main")}}), c.state) << c.command << " then " << c.query;
  }
}

// Here the work area is 1920 x 1040 and the screen 1920 x 1080. Maximized, splash's inner size is
// the work area less the 30-pixel title bar, and full screen takes the whole screen. Leaving full
// screen restores 800 x 600 inside and 800 x 630 outside.
TEST_F(WindowServiceTest, MaximizedAndFullScreenWindowsFillTheirAreaAndComeBack) {
  const Json splash = {{"label", "splash"}};
  ASSERT_EQ(value("main", "maximize", splash), nullptr);
  EXPECT_EQ(value("main", "inner_size", splash), size(1920, 1010));  // the work area less the title bar
  EXPECT_EQ(value("main", "is_maximized", splash), true);
  // The title-bar button restores it to where it was.
  ASSERT_EQ(value("main", "internal_toggle_maximize", splash), nullptr);
  EXPECT_EQ(value("main", "inner_size", splash), size(800, 600));
  EXPECT_EQ(value("main", "set_fullscreen", {{"label", "splash"}, {"value", true}}), true);
  EXPECT_EQ(value("main", "outer_size", splash), size(1920, 1080));
  EXPECT_EQ(value("main", "set_fullscreen", {{"label", "splash"}, {"value", false}}), false);
  EXPECT_EQ(value("main", "outer_size", splash), size(800, 630));
  // A window the user may not resize is not maximized by the button.
  ASSERT_EQ(value("main", "set_resizable", {{"label", "splash"}, {"value", false}}), false);
  ASSERT_EQ(value("main", "internal_toggle_maximize", splash), nullptr);
  EXPECT_EQ(value("main", "is_maximized", splash), false);
}

// set_min_size grows splash to 900 x 700 at once. With a 950 x 750 maximum, a 2000 x 2000 request
// is clamped, and a null maximum lifts the limit again.
TEST_F(WindowServiceTest, LimitsCenteringAndTheCursor) {
  const Json splash = {{"label", "splash"}};
  EXPECT_EQ(value("splash", "set_min_size", {{"size", size(900, 700)}}), nullptr);
  EXPECT_EQ(value("splash", "inner_size"), size(900, 700));
  EXPECT_EQ(value("splash", "set_max_size", {{"size", size(950, 750)}}), nullptr);
  EXPECT_EQ(value("splash", "set_size", {{"size", size(2000, 2000)}}), size(950, 750));
  EXPECT_EQ(value("splash", "set_max_size", {{"size", nullptr}}), nullptr);
  EXPECT_EQ(value("splash", "set_size", {{"size", size(1200, 800)}}), size(1200, 800));
  EXPECT_EQ(value("splash", "center"), nullptr);
  // Centering places the 1200 x 830 outer frame in the 1920 x 1040 work area: x = 720 / 2 = 360, y
  // = 210 / 2 = 105.
  EXPECT_EQ(value("splash", "outer_position"), position((1920 - 1200) / 2, (1040 - 830) / 2));
  EXPECT_EQ(value("splash", "set_cursor_position", {{"position", position(5, 6)}}), nullptr);
  // The cursor is set relative to the inner area but read back in screen terms: the inner origin
  // is (360, 105 + 30) = (360, 135), so (5, 6) reads as (365, 141).
  EXPECT_EQ(value("splash", "cursor_position"), position(360 + 5, 105 + 30 + 6));

  struct Case {
    const char* command;
    Json args;
  } const quiet[] = {
      {"set_cursor_icon", {{"icon", "pointer"}}},     {"set_cursor_grab", {{"value", true}}},
      {"set_cursor_visible", {{"value", false}}},     {"set_ignore_cursor_events", {{"value", true}}},
      {"request_user_attention", {{"type", "critical"}}}, {"start_dragging", Json::object()},
      // An image resource made by the page.
      {"set_icon", {{"image", value("splash", "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}})}}},
  };
  // These calls all answer null; their effect shows only in the backend model read below.
  for (const auto& c : quiet) EXPECT_EQ(value("splash", c.command, c.args), nullptr) << c.command;
  // backend().window gives the model's record of splash, which holds state that no query command
  // reports.
  auto w = backend().window("splash");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->cursor_icon, "pointer");
  EXPECT_TRUE(w->cursor_grabbed);
  EXPECT_FALSE(w->cursor_visible);
  EXPECT_TRUE(w->ignores_cursor_events);
  EXPECT_EQ(w->attention, fw::UserAttention::Critical);
  ASSERT_TRUE(w->icon);
  // The icon holds the four bytes given to plugin:image|new, the 1 x 1 RGBA image whose resource
  // id set_icon received.
  EXPECT_EQ(*w->icon->rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
  // A null type clears the attention request.
  EXPECT_EQ(value("splash", "request_user_attention", {{"type", nullptr}}), nullptr);
  EXPECT_FALSE(backend().window("splash")->attention);
}

// The two monitors replace the model's own. The primary monitor is picked by its flag rather than
// by its place in the list, and the reported JSON has no primary field.
TEST_F(WindowServiceTest, MonitorsByWindowAndByPoint) {
  const fw::Monitor left{.name = "left", .position = {0, 0}, .size = {1280, 1024}, .work_position = {0, 0},
                         .work_size = {1280, 1000}, .scale_factor = 1, .primary = false};
  const fw::Monitor right{.name = "right", .position = {1280, 0}, .size = {2560, 1440}, .work_position = {1280, 0},
                          .work_size = {2560, 1400}, .scale_factor = 2, .primary = true};
  backend().set_monitors({left, right});
  const Json right_json = {{"name", "right"},
                           {"position", position(1280, 0)},
                           {"size", size(2560, 1440)},
                           {"workArea", {{"position", position(1280, 0)}, {"size", size(2560, 1400)}}},
                           {"scaleFactor", 2.0}};
  EXPECT_EQ(value("main", "available_monitors").size(), 2u);
  EXPECT_EQ(value("main", "primary_monitor"), right_json);
  EXPECT_EQ(value("main", "monitor_from_point", {{"position", position(1300, 10)}}), right_json);
  // (-5, 10) lies on no monitor, so the answer is null rather than the nearest monitor.
  EXPECT_EQ(value("main", "monitor_from_point", {{"position", position(-5, 10)}}), nullptr);
  // main starts at (0, 0), inside left; moving it to (2000, 100) puts it inside right.
  EXPECT_EQ(value("main", "current_monitor")["name"], "left");
  ASSERT_EQ(value("main", "set_position", {{"position", position(2000, 100)}}), position(2000, 100));
  EXPECT_EQ(value("main", "current_monitor"), right_json);
}

// Each refusal is compared as full text, naming the argument, the command and the reason. Sizes
// must be integers from 1 to 32767, and positions integers from -32768 to 32767.
TEST_F(WindowServiceTest, BadArgumentsAndUnknownWindowsAreRefusedWithWhatWasWrong) {
  struct Case {
    const char* command;
    Json args;
    std::string refusal;
  } cases[] = {
      {"plugin:window|title", {{"label", "nowhere"}}, "window not found: no window has the label `nowhere`"},
      {"plugin:window|set_title", {{"label", 7}, {"title", "x"}},
       "invalid args `label` for command `plugin:window|set_title`: invalid type: integer `7`, expected a string"},
      {"plugin:window|set_title", Json::object(),
       "invalid args `title` for command `plugin:window|set_title`: command plugin:window|set_title missing required key title"},
      {"plugin:window|set_size", {{"size", size(0, 5)}},
       "invalid args `size` for command `plugin:window|set_size`: `width`: invalid type: integer `0`, expected an integer from 1 to "
       "32767"},
      {"plugin:window|set_size", {{"size", {{"width", 5}}}},
       "invalid args `size` for command `plugin:window|set_size`: missing field `height`"},
      {"plugin:window|set_position", {{"position", "here"}},
       "invalid args `position` for command `plugin:window|set_position`: invalid type: string \"here\", expected a position with "
       "`x` and `y`"},
      {"plugin:window|set_position", {{"position", position(40000, 0)}},
       "invalid args `position` for command `plugin:window|set_position`: `x`: invalid type: integer `40000`, expected an integer "
       "from -32768 to 32767"},
      {"plugin:window|set_resizable", {{"value", "yes"}},
       "invalid args `value` for command `plugin:window|set_resizable`: invalid type: string \"yes\", expected a boolean"},
      {"plugin:window|set_cursor_icon", {{"icon", "banana"}},
       "invalid args `icon` for command `plugin:window|set_cursor_icon`: unknown cursor icon `banana`"},
      {"plugin:window|request_user_attention", {{"type", "loud"}},
       "invalid args `type` for command `plugin:window|request_user_attention`: unknown variant `loud`, expected one of `critical`, "
       "`informational`"},
      {"plugin:window|set_icon", {{"image", 999}}, "no resource with id 999"},
      {"plugin:window|set_icon", {{"image", "%%%"}},
       "invalid args `image` for command `plugin:window|set_icon`: invalid type: string \"%%%\", expected base64 text or "
       "a list of bytes"},
      {"plugin:window|monitor_from_point", Json::object(),
       "invalid args `position` for command `plugin:window|monitor_from_point`: command plugin:window|monitor_from_point missing required key "
       "position"},
      {"plugin:webview|webview_size", {{"label", "gone"}}, "window not found: no window has the label `gone`"},
      // A call wrong in both its window and its value hears about the window.
      {"plugin:window|set_icon", {{"label", "gone"}, {"image", "%%%"}}, "window not found: no window has the label `gone`"},
      {"plugin:window|set_content_protected", {{"label", "gone"}}, "window not found: no window has the label `gone`"},
      // Declared but not offered, or granted to no window.
      {"plugin:webview|internal_toggle_devtools", Json::object(), "Command internal_toggle_devtools not found"},
      {"plugin:window|set_badge_label", Json::object(), "Command plugin:window|set_badge_label not allowed by ACL"},
      {"plugin:window|toggle_maximize", Json::object(), "Command plugin:window|toggle_maximize not allowed by ACL"},
  };
  // internal_toggle_devtools is answered as not found, while set_badge_label and toggle_maximize
  // are refused by the access table for main.
  for (const auto& c : cases) EXPECT_EQ(rejection("main", c.command, c.args), c.refusal) << c.command << " " << c.args;
  EXPECT_EQ(value("main", "title"), "SelVaRin") << "nothing changed";
}

// Listeners on every window record CloseRequested events. close on splash raises one, and once the
// harness is idle splash is gone without the application being asked to quit.
TEST_F(WindowServiceTest, CloseRunsTheCloseListenersAndDestroyDoesNot) {
  std::vector<std::string> requests;
  for (const auto& w : app().webview_windows())
    w.on_window_event([&requests, label = w.label()](const fw::WindowEvent& e) {
      if (e.kind == fw::WindowEventKind::CloseRequested) requests.push_back(label);
    });
  EXPECT_EQ(value("main", "close", {{"label", "splash"}}), nullptr);
  harness().run_until_idle();
  EXPECT_EQ(requests, std::vector<std::string>{"splash"});
  EXPECT_EQ(labels(), std::vector<std::string>{"main"});
  EXPECT_FALSE(backend().quit_requested());
  // The window that asked is gone before any answer could reach it.
  EXPECT_FALSE(call("main", "plugin:window|destroy"));
  // destroy raises no close request, so the list still holds only splash.
  EXPECT_EQ(requests, std::vector<std::string>{"splash"});
  EXPECT_TRUE(labels().empty());
}

// Each webview sits at (0, 0) in its window and takes the window's inner size, following later
// resizes; print is counted on the calling window only.
TEST_F(WindowServiceTest, WebviewsFillTheirWindowsAndPrint) {
  EXPECT_EQ(value("main", "plugin:webview|get_all_webviews"),
            Json({{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "splash"}, {"windowLabel", "splash"}}}));
  EXPECT_EQ(value("main", "plugin:webview|webview_position"), position(0, 0));
  EXPECT_EQ(value("main", "plugin:webview|webview_size", {{"label", "splash"}}), size(800, 600));
  ASSERT_EQ(value("splash", "set_size", {{"size", size(640, 480)}}), size(640, 480));
  EXPECT_EQ(value("main", "plugin:webview|webview_size", {{"label", "splash"}}), size(640, 480));
  EXPECT_EQ(value("main", "plugin:webview|print"), nullptr);
  EXPECT_EQ(backend().window("main")->prints, 1);
  EXPECT_EQ(backend().window("splash")->prints, 0);
}

// Both creation commands run with the same labels, so each pass must end with both windows gone;
// otherwise the second pass would be refused for a duplicate label.
TEST_F(WindowServiceTest, PagesCreateWindowsWhosePagesTheAccessTableJudgesByLabel) {
  for (const char* command : {"plugin:window|create", "plugin:webview|create_webview_window"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(value("main", command, {{"options", {{"label", "child-window-1"}, {"title", "Child"}, {"width", 320}}}}),
              Json({{"label", "child-window-1"}}));
    auto child = backend().window("child-window-1");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->url, frontend_url()) << "the application's own page";
    EXPECT_EQ(value("child-window-1", "title"), "Child");
    // Only width was given, so the height comes out at 600.
    EXPECT_EQ(value("child-window-1", "inner_size"), size(320, 600));
    // child-window-1 is granted window commands, as its title query shows, but not global
    // shortcuts. popup, whose label the access table does not match, is refused even a title
    // query.
    EXPECT_EQ(rejection("child-window-1", "plugin:global-shortcut|register", {{"shortcuts", {"Ctrl+K"}}}),
              "Command plugin:global-shortcut|register not allowed by ACL");
    ASSERT_EQ(value("main", command, {{"options", {{"label", "popup"}}}}), Json({{"label", "popup"}}));
    EXPECT_EQ(rejection("popup", "plugin:window|title"), "Command plugin:window|title not allowed by ACL");
    // child-window-1 destroys itself, so the call gets no reply.
    EXPECT_FALSE(call("child-window-1", "plugin:window|destroy"));
    // popup cannot close itself, so main destroys it once the harness is idle.
    EXPECT_EQ(rejection("popup", "plugin:window|close"), "Command plugin:window|close not allowed by ACL");
    harness().run_until_idle();
    ASSERT_EQ(value("main", "destroy", {{"label", "popup"}}), nullptr);
    harness().run_until_idle();
  }
}

// Each case needs only part of the refusal to appear. created_labels is compared before and after
// to show that no refused request made a window.
TEST_F(WindowServiceTest, BadCreateRequestsCreateNothing) {
  struct Case {
    Json args;
    std::string refusal_part;
  } cases[] = {
      {{{"options", {{"label", "main"}}}}, "a window with label `main` already exists"},
      {{{"options", {{"label", "child window"}}}}, "Window labels must only include"},
      {{{"options", {{"label", "child-window-2"}, {"bogus", 1}}}}, "invalid args `options` for command `plugin:window|create`: unknown field `bogus`"},
      {{{"options", {{"label", "child-window-2"}, {"width", "wide"}}}}, "invalid args `options` for command `plugin:window|create`:"},
      {{{"options", {{"label", "child-window-2"}, {"url", 5}}}}, "expected a URL or a path of the application"},
      {{{"options", {{"label", "child-window-2"}, {"parent", "nowhere"}}}}, "parent window with label `nowhere` not found"},
      {{{"options", {{"label", "child-window-2"}, {"dataDirectory", "/etc"}}}}, "a page cannot choose the data folder"},
      {{{"options", {{"label", "child-window-2"}, {"width", -5}}}}, "`width`: invalid type: integer `-5`, expected a number from 1 to 32767"},
      {{{"options", {{"label", "child-window-2"}, {"height", 1e9}}}}, "`height`: invalid type: floating point"},
      {{{"options", {{"label", ""}}}}, "a window label cannot be empty"},
      {{{"options", {{"label", std::string(100000, 'w')}}}}, "a window label is at most 256 bytes"},
      {{{"options", {{"label", "child-window-2"}, {"url", "javascript:document.title='ran'"}}}}, "a window cannot start on a javascript URL"},
      {{{"options", {{"label", "child-window-2"}, {"url", "data:text/html,x"}}}}, "a window cannot start on a data URL"},
      {{{"options", {{"label", "child-window-2"}, {"url", "file:///etc/passwd"}}}}, "a window cannot start on a file URL"},
      {{{"options", "child-window-2"}}, "invalid args `options` for command `plugin:window|create`:"},
      {Json::object(), "invalid args `options` for command `plugin:window|create`: command plugin:window|create missing required key options"},
  };
  const auto created = backend().created_labels();
  for (const auto& c : cases) {
    const std::string refusal = rejection("main", "plugin:window|create", c.args);
    EXPECT_NE(refusal.find(c.refusal_part), std::string::npos) << c.args << ": " << refusal;
  }
  EXPECT_EQ(backend().created_labels(), created);
}

// Sixteen windows may be open at once, and main and splash already count, so 14 creations succeed
// and the fifteenth is refused with the limit message.
TEST_F(WindowServiceTest, PagesCannotOpenWindowsWithoutBound) {
  int made = 0;
  for (int i = 0; i < 40; ++i) {
    // Every call must get a reply; the loop stops at the first refusal.
    auto r = call("main", "plugin:window|create", {{"options", {{"label", "child-window-" + std::to_string(i)}}}});
    ASSERT_TRUE(r);
    if ((*r)["ok"] != true) {
      EXPECT_EQ((*r)["value"], "too many windows: at most 16 may be open");
      break;
    }
    ++made;
  }
  EXPECT_EQ(made, 14);
  EXPECT_EQ(labels().size(), 16u);
}

}  // namespace

// Global shortcuts as a page registers them, on the headless keyboard.

#include <functional>
#include <utility>

#include "framework/base/accelerator.hpp"
#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

// Parses accelerator text and takes the value, so it is only used with texts known to parse.
fw::Accelerator keys(const char* text) { return fw::parse_accelerator(text).value(); }

// Fixture that starts the app with the global-shortcut service and exposes the headless keyboard,
// which records grabbed keys and simulates presses.
class GlobalShortcutTest : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    builder_.add_service(fw::make_global_shortcut_service());
    start(builder_);
  }
  fw::HeadlessShortcuts& keyboard() { return backend().keyboard_model(); }
  // Wraps the text as {"shortcut": text}. The text is Json so that cases can also send
  // non-strings.
  std::string shortcut(const char* command, fw::Json text) {
    return rejection("main", std::string("plugin:global-shortcut|") + command, {{"shortcut", std::move(text)}});
  }
  // The global-shortcut events the page in "main" has received.
  std::vector<fw::Json> events() {
    // Keeps only messages of kind "event" and collects their payloads in arrival order.
    std::vector<fw::Json> out;
    const auto main = backend().window("main");
    for (const auto& m : main->page_inbox)
      if (m["kind"] == "event") out.push_back(m["payload"]);
    return out;
  }

  fw::Builder builder_ = fw::default_builder();
};

// A fresh app has grabbed nothing, and a query resolves false rather than being refused.
TEST_F(GlobalShortcutTest, NoShortcutAtStart) {
  EXPECT_TRUE(keyboard().grabbed().empty());
  EXPECT_EQ(shortcut("is_registered", "CommandOrControl+Shift+K"), "<resolved false>");
}

// The page must listen, here with handler 7, before the press, or no event reaches it.
TEST_F(GlobalShortcutTest, APressReachesThePageWithItsTextAndState) {
  ASSERT_EQ(rejection("main", "plugin:event|listen", {{"event", "global-shortcut://event"}, {"handler", 7}}),
            "<resolved 7>");
  EXPECT_EQ(shortcut("register", "CommandOrControl+Shift+K"), "<resolved null>");
  // Registration matches by the parsed accelerator, not by the text. "CommandOrControl+Shift+K"
  // grabs Ctrl+Shift+K, and "shift+control+k" finds it.
  EXPECT_EQ(keyboard().grabbed(), (std::set<fw::Accelerator>{keys("Ctrl+Shift+K")}));
  EXPECT_EQ(shortcut("is_registered", "shift+control+k"), "<resolved true>");
  // One simulated press yields two events, "pressed" then "released". Each carries the text the
  // page registered.
  EXPECT_TRUE(keyboard().press(keys("Ctrl+Shift+K")));
  harness().run_until_idle();
  EXPECT_EQ(events(), (std::vector<fw::Json>{{{"shortcut", "CommandOrControl+Shift+K"}, {"state", "pressed"}},
                                             {{"shortcut", "CommandOrControl+Shift+K"}, {"state", "released"}}}));

  // Registered again by its page: the events carry the new text.
  EXPECT_EQ(shortcut("register", "ctrl+shift+k"), "<resolved null>");
  EXPECT_TRUE(keyboard().press(keys("Ctrl+Shift+K")));
  harness().run_until_idle();
  // Only the last event is compared, because the inbox still holds the earlier pair.
  EXPECT_EQ(events().back(), (fw::Json{{"shortcut", "ctrl+shift+k"}, {"state", "released"}}));

  EXPECT_EQ(shortcut("unregister", "Ctrl+Shift+K"), "<resolved null>");
  EXPECT_TRUE(keyboard().grabbed().empty());
  // press() returns false once no program holds the keys.
  EXPECT_FALSE(keyboard().press(keys("Ctrl+Shift+K")));
  EXPECT_EQ(shortcut("is_registered", "CommandOrControl+Shift+K"), "<resolved false>");
}

// Ctrl+J is held by another program, and Alt+F4 is registered first. Afterwards the grabbed set
// must still be exactly {Alt+F4}, which shows that no refused call grabbed or released anything.
TEST_F(GlobalShortcutTest, RefusalsSayWhatWasWrong) {
  keyboard().take_elsewhere(keys("Ctrl+J"));
  ASSERT_EQ(shortcut("register", "Alt+F4"), "<resolved null>");
  struct Case {
    const char* command;
    fw::Json text;
    std::string refusal;
  } cases[] = {
      {"register", "Ctrl+J", "cannot register `Ctrl+J`: it is taken by another program"},
      {"unregister", "Alt+X", "`Alt+X` is not registered"},
      {"register", "Ctrl+Foo",
       "invalid args `shortcut` for command `plugin:global-shortcut|register`: unknown key `Foo` in shortcut "
       "`Ctrl+Foo`"},
      {"is_registered", "Hyper+K",
       "invalid args `shortcut` for command `plugin:global-shortcut|is_registered`: unknown modifier `Hyper` in "
       "shortcut `Hyper+K`"},
      {"unregister", 5,
       "invalid args `shortcut` for command `plugin:global-shortcut|unregister`: invalid type: integer `5`, expected "
       "a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortcut(c.command, c.text), c.refusal) << c.command << " " << c.text;
  EXPECT_EQ(keyboard().grabbed(), (std::set<fw::Accelerator>{keys("Alt+F4")}));
  // A missing key is refused even though it is named in the wrapper's normal argument.
  EXPECT_EQ(rejection("main", "plugin:global-shortcut|register", fw::Json::object()),
            "invalid args `shortcut` for command `plugin:global-shortcut|register`: command "
            "plugin:global-shortcut|register missing required key shortcut");
  // The "splash" window may not register at all. register_all is refused even for "main", so each
  // shortcut must be registered singly.
  EXPECT_EQ(rejection("splash", "plugin:global-shortcut|register", {{"shortcut", "Alt+K"}}),
            "Command plugin:global-shortcut|register not allowed by ACL");
  EXPECT_EQ(rejection("main", "plugin:global-shortcut|register_all", {{"shortcuts", {"Alt+K"}}}),
            "Command plugin:global-shortcut|register_all not allowed by ACL");
}

// A page's shortcuts end with the page, however it goes; the next page may register them afresh.
TEST_F(GlobalShortcutTest, APagesShortcutsEndWithThePage) {
  // Three ways a page can end: reload, navigation by the page, and navigation by the application
  // to another site. Each must drop every grab the page made.
  const std::pair<const char*, std::function<void()>> endings[] = {
      {"reload", [&] { backend().page_commit("main"); }},
      {"navigation by the page", [&] { backend().page_commit("main", "https://app.selvarin.example/other"); }},
      {"navigation by the application",
       [&] { ASSERT_TRUE(app().get_webview_window("main")->navigate(*fw::Url::parse("https://foreign.example/")).ok()); }},
  };
  for (const auto& [ending, end_page] : endings) {
    // Registering again in every round succeeds only because the previous ending released the
    // grab.
    ASSERT_EQ(shortcut("register", "Alt+F4"), "<resolved null>") << ending;
    ASSERT_EQ(shortcut("register", "Super+Space"), "<resolved null>") << ending;
    end_page();
    harness().run_until_idle();
    EXPECT_TRUE(keyboard().grabbed().empty()) << ending;
    EXPECT_FALSE(keyboard().press(keys("Alt+F4"))) << ending;
    EXPECT_EQ(shortcut("is_registered", "Alt+F4"), "<resolved false>") << ending;
  }
  // Destroying the window also releases its grabs.
  ASSERT_EQ(shortcut("register", "Alt+F4"), "<resolved null>");
  ASSERT_TRUE(app().get_webview_window("main")->destroy().ok());
  harness().run_until_idle();
  EXPECT_TRUE(keyboard().grabbed().empty());
}

TEST_F(GlobalShortcutTest, EveryGrabIsReleasedAtShutdown) {
  ASSERT_EQ(shortcut("register", "Alt+F4"), "<resolved null>");
  ASSERT_EQ(shortcut("register", "Super+Space"), "<resolved null>");
  // Shutting the services down must leave no key grabbed, without any page ending first.
  fw::Harness::shutdown_services(app());
  EXPECT_TRUE(keyboard().grabbed().empty());
}

}  // namespace

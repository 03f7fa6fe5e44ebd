// Menus through the bridge on the headless model: building, changing and showing them, the user
// picking items, and the errors of every kind of misuse.
#include "framework/services/builder.hpp"
#include "framework/services/menu/menu_nodes.hpp"
#include "framework/services/resources/resource_table.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

// Drives the menu plugin through the bridge and checks each result against the headless menu
// model. SetUp starts the app and records every picked item id that reaches the pages. ok() sends
// one menu command from the "main" window and returns the reply's value. make() creates a node and
// returns its resource id. build_bar() fills open_, wrap_, file_ and bar_, so the tests that use
// those ids call it first. Each test then compares what the commands answer with what the model
// shows: bar_of for menu bars, popups for pop-ups and actions for the system's own items.
class MenuTest : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start(builder_);
    // Payloads are appended in arrival order, and the tests run the harness until idle before
    // reading picked_, so every queued event has arrived by then.
    app().listen("selvarin://menu", [this](const fw::Json& payload) { picked_.push_back(payload["id"]); });
  }
  // Prefixes the command with "plugin:menu|" and records a test failure, naming the command,
  // unless the reply exists and its "ok" is true. Without a reply it returns a default Json, so
  // later indexing reads nothing instead of dereferencing an empty optional.
  fw::Json ok(std::string_view command, fw::Json args) {
    auto r = call("main", std::string("plugin:menu|") + std::string(command), std::move(args));
    EXPECT_TRUE(r && (*r)["ok"] == true) << command << ": " << (r ? r->dump() : "no reply");
    return r ? (*r)["value"] : fw::Json();
  }
  // A successful "new" answers an object whose "rid" is the resource id of the created node.
  uint32_t make(fw::Json args) { return ok("new", std::move(args))["rid"].get<uint32_t>(); }
  fw::WindowId main_id() { return backend().window("main")->id; }
  fw::HeadlessMenus& menus() { return backend().menu_model(); }
  std::optional<fw::MenuModel> bar() { return menus().bar_of(main_id()); }

  // A bar with "File" holding "open" (Ctrl+O) and the check item "wrap".
  void build_bar() {
    open_ = make({{"kind", "item"}, {"id", "open"}, {"text", "&Open"}, {"accelerator", "CmdOrCtrl+o"}});
    wrap_ = make({{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
    // "file" starts with open_ from its own list, and wrap_ is added by "append" on the next line,
    // so both ways of filling a submenu are exercised and the order is open, then wrap.
    file_ = make({{"kind", "submenu"}, {"id", "file"}, {"text", "&File"}, {"items", {open_}}});
    ok("append", {{"rid", file_}, {"items", {wrap_}}});
    bar_ = make({{"kind", "menu"}, {"items", {file_}}});
    EXPECT_EQ(ok("set_as_window_menu", {{"rid", bar_}}), nullptr);
  }

  fw::Builder builder_ = fw::default_builder();
  std::vector<fw::Json> picked_;
  // These stay 0 until build_bar() runs, so tests that skip it must not use them.
  uint32_t open_ = 0, wrap_ = 0, file_ = 0, bar_ = 0;
};

TEST_F(MenuTest, AWindowMenuBarShowsTheModelAndPickedItemsReachThePages) {
  build_bar();
  auto shown = bar();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->items.size(), 1u);
  const fw::MenuItem& file = shown->items[0];
  EXPECT_EQ(file.text, "&File");
  ASSERT_EQ(file.items.size(), 2u);
  EXPECT_EQ(file.items[0].id, "open");
  EXPECT_EQ(file.items[0].accelerator->str(), "Control+KeyO");
  EXPECT_TRUE(file.items[1].checked);

  // activate stands in for a user click, and ok() means the model found the id and the item could
  // be picked.
  ASSERT_TRUE(menus().activate(main_id(), "open").ok());
  ASSERT_TRUE(menus().activate(main_id(), "wrap").ok());
  harness().run_until_idle();
  EXPECT_EQ(picked_, (std::vector<fw::Json>{"open", "wrap"}));
  // Picking a check item toggles it: wrap was created checked, so one pick leaves it unchecked,
  // both in the resource and in the shown bar.
  EXPECT_EQ(ok("is_checked", {{"rid", wrap_}}), false) << "the user's pick unchecks it";
  EXPECT_FALSE(bar()->items[0].items[1].checked);

  // Changes show at once; a disabled item cannot be picked.
  ok("set_text", {{"rid", open_}, {"text", "Open…"}});
  ok("set_enabled", {{"rid", open_}, {"enabled", false}});
  EXPECT_EQ(bar()->items[0].items[0].text, "Open…");
  EXPECT_FALSE(menus().activate(main_id(), "open").ok());
  EXPECT_EQ(ok("text", {{"rid", open_}}), "Open…");
  EXPECT_EQ(ok("is_enabled", {{"rid", open_}}), false);

  // Replacing the bar answers the previous one; the other windows show nothing.
  const uint32_t other = make({{"kind", "menu"}});
  // The reply carries the rid of the bar it replaced, here bar_, while the new empty menu takes
  // its place.
  EXPECT_EQ(ok("set_as_window_menu", {{"rid", other}})["rid"], bar_);
  EXPECT_FALSE(menus().bar_of(backend().window("splash")->id));
}

TEST_F(MenuTest, ItemsOfAContainerAreListedFoundInsertedAndRemoved) {
  build_bar();
  const uint32_t sep = make({{"kind", "predefined"}, {"item", "separator"}});
  // Position 1 puts the separator between "open" (0) and "wrap" (the old 1).
  ok("insert", {{"rid", file_}, {"items", {sep}}, {"position", 1}});
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& i : ok("items", {{"rid", file_}})) out.push_back(i["id"]);
    return out;
  };
  const std::string sep_id = ok("items", {{"rid", file_}})[1]["id"];
  EXPECT_EQ(ids(), (std::vector<std::string>{"open", sep_id, "wrap"}));
  // "get" answers the rid, id and kind of the matching child, and null, not an error, when no
  // child has that id.
  EXPECT_EQ(ok("get", {{"rid", file_}, {"id", "wrap"}}), (fw::Json{{"rid", wrap_}, {"id", "wrap"}, {"kind", "check"}}));
  EXPECT_EQ(ok("get", {{"rid", file_}, {"id", "nothing"}}), nullptr);
  // remove_at answers a description of the removed item, whose "id" is checked here. A position
  // past the end (9 of 2 items) answers null instead of failing.
  EXPECT_EQ(ok("remove_at", {{"rid", file_}, {"position", 0}})["id"], "open");
  EXPECT_EQ(ok("remove_at", {{"rid", file_}, {"position", 9}}), nullptr);
  ok("remove", {{"rid", file_}, {"item", wrap_}});
  // After "wrap" is removed the list is [open, sep]. Removing open too and prepending [wrap, open]
  // puts both back, in the given order, ahead of the separator.
  ok("prepend", {{"rid", file_}, {"items", {wrap_, open_}}});
  EXPECT_EQ(ids(), (std::vector<std::string>{"wrap", "open", sep_id}));
  EXPECT_EQ(bar()->items[0].items.size(), 3u) << "the shown bar follows";
}

TEST_F(MenuTest, MisuseIsRefusedWithAClearError) {
  build_bar();
  // A 1×1 image made from a single RGBA pixel. Its rid serves as a valid icon and, in the cases
  // below, as a resource of the wrong kind for menu commands.
  const uint32_t image = call("main", "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}})->at("value");
  ok("set_icon", {{"rid", open_}, {"icon", image}});
  EXPECT_EQ(bar()->items[0].items[0].icon->width, 1u);
  // Only the first reply.size() characters of each rejection are compared, so messages that
  // continue past the quoted part still match.
  struct Case {
    const char* command;
    fw::Json args;
    std::string reply;
  } cases[] = {
      {"new", {{"kind", "window"}}, "invalid args `kind` for command `plugin:menu|new`: unknown variant `window`"},
      {"new", {{"kind", "predefined"}, {"item", "services"}}, "invalid args `item` for command `plugin:menu|new`: unknown variant `services`"},
      {"new", {{"kind", "item"}, {"accelerator", "Hyper+K"}}, "invalid args `accelerator` for command `plugin:menu|new`: unknown modifier `Hyper` in shortcut `Hyper+K`"},
      {"set_accelerator", {{"rid", open_}, {"accelerator", "Ctrl+Shift+F25"}}, "invalid args `accelerator` for command `plugin:menu|set_accelerator`: unknown key `F25` in shortcut `Ctrl+Shift+F25`"},
      {"append", {{"rid", open_}, {"items", {wrap_}}}, "resource " + std::to_string(open_) + " is not a menu or submenu"},
      {"append", {{"rid", open_ /* replaced below */}, {"items", {99999}}}, ""},
      {"append", {{"rid", file_}, {"items", {file_}}}, "menu item " + std::to_string(file_) + " would contain itself"},
      {"append", {{"rid", file_}, {"items", {bar_}}}, "menu " + std::to_string(bar_) + " cannot be an item of another menu"},
      {"insert", {{"rid", file_}, {"items", {open_}}, {"position", 7}}, "position 7 is past the end of menu " + std::to_string(file_)},
      {"remove", {{"rid", bar_}, {"item", open_}}, "menu item " + std::to_string(open_) + " is not in menu " + std::to_string(bar_)},
      {"set_checked", {{"rid", open_}, {"checked", true}}, "menu item " + std::to_string(open_) + " is not a check item"},
      {"text", {{"rid", bar_}}, "menu " + std::to_string(bar_) + " has no text"},
      {"set_as_window_menu", {{"rid", file_}}, "resource " + std::to_string(file_) + " is not a menu"},
      {"set_as_window_menu", {{"rid", bar_}, {"window", "nowhere"}}, "window `nowhere` not found"},
      {"text", {{"rid", image}}, "resource " + std::to_string(image) + " is not a menu or menu item"},
      {"set_icon", {{"rid", open_}, {"icon", "AAAA"}}, "not an image in a known format (PNG, JPEG or ICO)"},
      {"set_text", {{"rid", open_}, {"text", std::string(1025, 'x')}}, "invalid args `text` for command `plugin:menu|set_text`: a text of at most 1024 bytes"},
      {"append", {{"rid", file_}, {"items", std::vector<uint32_t>(1025, open_)}}, "a menu holds at most 1024 items"},
      {"append", {{"rid", file_}, {"items", std::vector<uint32_t>(100000, open_)}}, "a menu holds at most 1024 items"},
  };
  // The case with an empty reply gets file_ as its rid here, so the container check passes and the
  // unknown item 99999 is the only thing left to refuse.
  for (auto& c : cases) {
    if (c.reply.empty()) {
      c.args["rid"] = file_;
      c.reply = "no resource with id 99999";
    }
    std::string got = rejection("main", std::string("plugin:menu|") + c.command, c.args);
    EXPECT_EQ(got.substr(0, c.reply.size()), c.reply) << c.command << " " << c.args.dump().substr(0, 80);
  }
  call("main", "plugin:resources|close", {{"rid", open_}});
  EXPECT_EQ(rejection("main", "plugin:menu|text", {{"rid", open_}}), "no resource with id " + std::to_string(open_));
  EXPECT_EQ(bar()->items[0].items[0].id, "open") << "closing the id leaves the shown item";
}

// A call with several wrong arguments is refused for the one read first; what a kind of node does not
// have is neither read nor refused.
TEST_F(MenuTest, OfSeveralWrongArgumentsTheFirstReadIsTheOneRefused) {
  build_bar();
  const auto rid = [](uint32_t r) { return std::to_string(r); };
  // Builds the common prefix of an argument error; several cases append the detail after it.
  const auto bad = [](const char* key, const char* command) {
    return "invalid args `" + std::string(key) + "` for command `plugin:menu|" + command + "`";
  };
  // Each case holds several bad arguments, and the expected text names the one read first. A
  // submenu reads no accelerator, so its bad icon is what gets refused. A plain menu reads
  // neither, so its bad items are refused. Kind and window checks come before argument parsing, as
  // the insert, remove, remove_at and popup cases show.
  const struct Case {
    const char* command;
    fw::Json args;
    std::string reply;
  } cases[] = {
      {"new", {{"kind", "item"}, {"id", 5}, {"text", 5}}, bad("id", "new")},
      {"new", {{"kind", "predefined"}, {"item", "services"}, {"text", 5}}, bad("item", "new")},
      {"new", {{"kind", "predefined"}, {"item", "about"}, {"about", 5}, {"text", 5}}, bad("about", "new")},
      {"new", {{"kind", "item"}, {"text", 5}, {"enabled", "x"}}, bad("text", "new")},
      {"new", {{"kind", "item"}, {"enabled", "x"}, {"checked", "x"}}, bad("enabled", "new")},
      {"new", {{"kind", "item"}, {"checked", "x"}, {"accelerator", "Hyper+K"}}, bad("checked", "new")},
      {"new", {{"kind", "item"}, {"accelerator", "Hyper+K"}, {"icon", "AAAA"}}, bad("accelerator", "new")},
      {"new", {{"kind", "submenu"}, {"accelerator", "Hyper+K"}, {"icon", "AAAA"}, {"items", "x"}}, "not an image in a known format"},
      {"new", {{"kind", "menu"}, {"accelerator", "Hyper+K"}, {"icon", "AAAA"}, {"items", "x"}}, bad("items", "new")},
      {"insert", {{"rid", open_}, {"items", "x"}, {"position", -1}}, "resource " + rid(open_) + " is not a menu or submenu"},
      {"insert", {{"rid", file_}, {"items", "x"}, {"position", -1}}, bad("items", "insert")},
      {"insert", {{"rid", file_}, {"items", {wrap_}}, {"position", -1}}, bad("position", "insert") + ": a whole number from 0"},
      {"insert", {{"rid", file_}, {"items", {wrap_}}, {"position", 1e300}}, bad("position", "insert") + ": a whole number from 0"},
      {"remove", {{"rid", open_}, {"item", "x"}}, "resource " + rid(open_) + " is not a menu or submenu"},
      {"remove_at", {{"rid", open_}, {"position", "x"}}, "resource " + rid(open_) + " is not a menu or submenu"},
      {"get", {{"rid", open_}, {"id", 5}}, bad("id", "get")},
      {"set_text", {{"rid", "x"}, {"text", 5}}, bad("rid", "set_text")},
      {"set_text", {{"rid", bar_}, {"text", 5}}, "menu " + rid(bar_) + " has no text"},
      {"set_enabled", {{"rid", bar_}, {"enabled", "x"}}, "menu " + rid(bar_) + " cannot be enabled or disabled"},
      {"set_checked", {{"rid", open_}, {"checked", "x"}}, "menu item " + rid(open_) + " is not a check item"},
      {"set_accelerator", {{"rid", file_}, {"accelerator", "Hyper+K"}}, "menu " + rid(file_) + " takes no accelerator"},
      {"set_icon", {{"rid", bar_}, {"icon", "AAAA"}}, "menu " + rid(bar_) + " takes no icon"},
      {"popup", {{"rid", open_}, {"window", "nowhere"}}, "resource " + rid(open_) + " is not a menu or submenu"},
      {"popup", {{"rid", file_}, {"window", "nowhere"}, {"at", {{"x", "left"}}}}, "window `nowhere` not found"},
      {"set_as_window_menu", {{"rid", file_}, {"window", "nowhere"}}, "resource " + rid(file_) + " is not a menu"},
      {"set_as_app_menu", {{"rid", file_}}, "resource " + rid(file_) + " is not a menu"},
  };
  // Compares prefixes like the misuse test, but prints the whole arguments on failure because none
  // of these cases is long.
  for (const auto& c : cases) {
    const std::string got = rejection("main", std::string("plugin:menu|") + c.command, c.args);
    EXPECT_EQ(got.substr(0, c.reply.size()), c.reply) << c.command << " " << c.args.dump();
  }
}

TEST_F(MenuTest, SubmenusSharedOnManyLevelsAreLookedIntoOnceEach) {
  // Each level holds the one below 64 times: a walk along every path would meet 64^6 nodes.
  const uint32_t bottom = make({{"kind", "submenu"}, {"id", "level-0"}});
  // Level i holds 64 copies of level i−1, so level 6 reaches the bottom submenu along 64^6
  // different paths.
  uint32_t top = bottom;
  for (int i = 1; i <= 6; ++i) {
    const uint32_t next = make({{"kind", "submenu"}, {"id", "level-" + std::to_string(i)}});
    ok("append", {{"rid", next}, {"items", std::vector<uint32_t>(64, top)}});
    top = next;
  }
  // To refuse the cycle, the check must find bottom inside top; this call returning at all shows
  // shared submenus are visited once and not once per path.
  EXPECT_EQ(rejection("main", "plugin:menu|append", {{"rid", bottom}, {"items", {top}}}),
            "menu item " + std::to_string(top) + " would contain itself");
  const uint32_t bar = make({{"kind", "menu"}, {"items", {top}}});
  // Showing the bar would expand every shared copy: level 3 alone unfolds to 64^3 = 262144
  // entries, well past the 10000-item cap, so the bar is refused.
  EXPECT_EQ(rejection("main", "plugin:menu|set_as_window_menu", {{"rid", bar}}), "menus show at most 10000 items");
}

TEST_F(MenuTest, TheDefaultMenuAsTheApplicationMenuReachesEveryWindow) {
  // create_default takes no arguments and answers an object whose "rid" names the new menu.
  const fw::Json made = ok("create_default", fw::Json::object());
  EXPECT_EQ(ok("set_as_app_menu", {{"rid", made["rid"]}}), nullptr);
  // As the application menu, the default bar shows on the splash window as well as on main, with
  // the same five titles.
  for (const char* label : {"main", "splash"}) {
    auto shown = menus().bar_of(backend().window(label)->id);
    ASSERT_TRUE(shown) << label;
    std::vector<std::string> titles;
    for (const auto& m : shown->items) titles.push_back(m.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Window", "&Help"})) << label;
  }
  const auto main_bar = bar();
  // Help is the fifth title (index 4) and About is its first item; it carries the application's
  // name and version.
  const fw::MenuItem& about = main_bar->items[4].items[0];
  EXPECT_EQ(about.text, "About selvarin");
  EXPECT_EQ(about.about.name, "selvarin");
  EXPECT_EQ(about.about.version, "0.3.1");
  // Copy is the fifth item of Edit (index 4) and is a predefined item and not a page item.
  const fw::MenuItem& copy = main_bar->items[1].items[4];
  EXPECT_EQ(copy.predefined, fw::PredefinedItem::Copy);
  ASSERT_TRUE(menus().activate(main_id(), copy.id).ok());
  ASSERT_TRUE(menus().activate(main_id(), about.id).ok());
  harness().run_until_idle();
  // The model records each predefined action with the id of the window it ran in, in the order
  // picked.
  EXPECT_EQ(menus().actions(), (std::vector<std::string>{"copy in " + std::to_string(main_id()), "about in " + std::to_string(main_id())}));
  EXPECT_TRUE(picked_.empty()) << "the system's own items are not page events";
  // Quit is File's second item; picking it ends the app, and the exit code 0 is read after the
  // harness runs.
  const fw::MenuItem& quit = main_bar->items[0].items[1];
  ASSERT_TRUE(menus().activate(main_id(), quit.id).ok());
  harness().run_until_idle();
  EXPECT_EQ(fw::Harness::exit_code(app()), 0);
}

// The default menu is made whole or not at all: a table that fills part-way keeps none of its nodes.
TEST_F(MenuTest, ADefaultMenuThatDoesNotFitLeavesNoNodesBehind) {
  // A resource that reports zero bytes, used only to take up slots in the table.
  struct Filler : fw::Resource {
    size_t byte_size() const override { return 0; }
  };
  fw::ResourceTable* table = fw::resource_table(app());
  ASSERT_TRUE(table);
  constexpr size_t kLeft = 5;  // fewer than the default menu's nodes
  // Adds kMaxResources − 5 fillers, leaving exactly five free slots.
  for (size_t i = 0; i + kLeft < fw::ResourceTable::kMaxResources; ++i) ASSERT_TRUE(table->add(std::make_shared<Filler>()).ok());
  auto refused = call("main", "plugin:menu|create_default", fw::Json::object());
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["value"], "too many resources: close some before making more");
  for (size_t i = 0; i < kLeft; ++i) EXPECT_TRUE(table->add(std::make_shared<Filler>()).ok()) << i;
  EXPECT_FALSE(table->add(std::make_shared<Filler>()).ok());
}

// A window's last pop-up is let go with the window, whether or not it also had a menu bar.
TEST_F(MenuTest, ThePopupOfAWindowWithoutAMenuBarGoesWithTheWindow) {
  const uint32_t menu = make({{"kind", "menu"}, {"items", {make({{"kind", "item"}, {"text", "Cut"}})}}});
  // A weak_ptr watches the node's lifetime without keeping it alive; value() requires the lookup
  // by rid to succeed.
  std::weak_ptr<fw::menus::MenuNode> node = fw::resource_table(app())->get<fw::menus::MenuNode>(menu, "a menu").value();
  // Without "window" or "at", the pop-up opens on the calling window, main.
  EXPECT_EQ(ok("popup", {{"rid", menu}}), nullptr);
  ASSERT_TRUE(fw::resource_table(app())->close(menu).ok());
  // Closing the id drops the table's hold, but the node lives on while main's pop-up still refers
  // to it.
  EXPECT_FALSE(node.expired()) << "the window shows it";
  ASSERT_TRUE(app().get_webview_window("main")->destroy().ok());
  // Destroying the window is completed by the harness run, after which nothing holds the node.
  harness().run_until_idle();
  EXPECT_TRUE(node.expired());
}

TEST_F(MenuTest, PopupsAndTheMacOnlyCommands) {
  build_bar();
  EXPECT_EQ(ok("popup", {{"rid", file_}, {"at", {{"x", 12}, {"y", 30.5}}}}), nullptr);
  ASSERT_EQ(menus().popups().size(), 1u);
  EXPECT_EQ(menus().popups()[0].at->y, 30.5);
  EXPECT_EQ(menus().popups()[0].menu.items.size(), 2u);
  // Replacing main's bar with an empty menu means "wrap" can only be found in the pop-up.
  ok("set_as_window_menu", {{"rid", make({{"kind", "menu"}})}});
  ASSERT_TRUE(menus().activate(main_id(), "wrap").ok()) << "an item of the pop-up";
  harness().run_until_idle();
  EXPECT_EQ(picked_, (std::vector<fw::Json>{"wrap"}));
  // An "at" whose x is not a number is refused as an argument error; only the first 41 characters
  // are compared.
  EXPECT_EQ(rejection("main", "plugin:menu|popup", {{"rid", file_}, {"at", {{"x", "left"}}}}).substr(0, 41),
            "invalid args `at` for command `plugin:men");
  // These two commands answer null on the headless model even though it is not macOS.
  EXPECT_EQ(ok("set_as_windows_menu_for_nsapp", {{"rid", file_}}), nullptr);
  EXPECT_EQ(ok("set_as_help_menu_for_nsapp", {{"rid", file_}}), nullptr);
}

}  // namespace

/*
 * Tests how a JSON window-options object becomes a WindowEntry, and how start-page text is
 * classified. A fixture object sets all 57 keys to non-default values and is compared with an
 * entry built by hand, first as written and then with each key replaced by every accepted
 * alternate form. A table of small objects then pins defaults, conversions, range limits and the
 * exact wording of refusals. A separate test pins the unknown-field message, which lists every
 * accepted form in order.
 */
#include "framework/app/window_options.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <ostream>
#include <string>

#include "framework/base/panic.hpp"

namespace fw {
namespace {

Url url(std::string_view text) { return expect_ok(Url::parse(text)); }

// An entry with only the label set, so cases can state just the fields they change.
WindowEntry labelled(std::string label) {
  WindowEntry e;
  e.label = std::move(label);
  return e;
}

// A value for every key, none of them the default, so that a key wired to the wrong member shows.
const Json every_key = Json::parse(R"({
  "label": "child-window-1", "create": false, "url": "https://example.com/a", "userAgent": "agent",
  "dragDropEnabled": false, "center": true, "x": 1, "y": 2, "width": 3, "height": 4,
  "minWidth": 5, "minHeight": 6, "maxWidth": 7, "maxHeight": 8,
  "preventOverflow": {"width": 9, "height": 10},
  "resizable": false, "maximizable": false, "minimizable": false, "closable": false,
  "title": "T", "fullscreen": true, "focus": false, "focusable": false, "transparent": true,
  "maximized": true, "visible": false, "decorations": false, "alwaysOnBottom": true, "alwaysOnTop": true,
  "visibleOnAllWorkspaces": true, "contentProtected": true, "skipTaskbar": true, "windowClassname": "cls",
  "theme": "dark", "titleBarStyle": "overlay", "trafficLightPosition": {"x": 11, "y": 12},
  "hiddenTitle": true, "acceptFirstMouse": true, "tabbingIdentifier": "tabs", "additionalBrowserArgs": "--a",
  "shadow": false, "windowEffects": {"effects": ["blur"], "state": "active", "radius": 2.5, "color": "#01020304"},
  "incognito": true, "parent": "main", "proxyUrl": "http://127.0.0.1:3128", "zoomHotkeysEnabled": true,
  "browserExtensionsEnabled": true, "useHttpsScheme": true, "devtools": false,
  "backgroundColor": [10, 20, 30], "backgroundThrottling": "suspend", "javascriptDisabled": true,
  "allowLinkPreview": false, "disableInputAccessoryView": true, "dataDirectory": "/tmp/d",
  "dataStoreIdentifier": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255],
  "scrollBarStyle": "fluentOverlay"
})");

WindowEntry every_key_entry() {
  WindowEntry e;
  e.label = "child-window-1";
  e.create = false;
  e.url = ExternalUrl{url("https://example.com/a")};
  e.user_agent = "agent";
  e.drag_drop_enabled = false;
  e.center = true;
  e.x = 1;
  e.y = 2;
  e.width = 3;
  e.height = 4;
  e.min_width = 5;
  e.min_height = 6;
  e.max_width = 7;
  e.max_height = 8;
  e.prevent_overflow = LogicalSize{9, 10};
  // A chained assignment sets all four flags to false.
  e.resizable = e.maximizable = e.minimizable = e.closable = false;
  e.title = "T";
  e.fullscreen = true;
  e.focus = false;
  e.focusable = false;
  e.transparent = true;
  e.maximized = true;
  e.visible = false;
  e.decorations = false;
  e.always_on_bottom = e.always_on_top = true;
  e.visible_on_all_workspaces = true;
  e.content_protected = true;
  e.skip_taskbar = true;
  e.window_classname = "cls";
  e.theme = Theme::Dark;
  e.title_bar_style = TitleBarStyle::Overlay;
  e.traffic_light_position = LogicalPosition{11, 12};
  e.hidden_title = true;
  e.accept_first_mouse = true;
  e.tabbing_identifier = "tabs";
  e.additional_browser_args = "--a";
  e.shadow = false;
  e.window_effects = WindowEffects{{"blur"}, "active", 2.5, Color{1, 2, 3, 4}};
  e.incognito = true;
  e.parent = "main";
  e.proxy_url = url("http://127.0.0.1:3128");
  e.zoom_hotkeys_enabled = true;
  e.browser_extensions_enabled = true;
  e.use_https_scheme = true;
  e.devtools = false;
  e.background_color = Color{10, 20, 30, 255};
  e.background_throttling = BackgroundThrottling::Suspend;
  e.javascript_disabled = true;
  e.allow_link_preview = false;
  e.disable_input_accessory_view = true;
  e.data_directory = "/tmp/d";
  // Exactly 16 bytes; the last is 255 to check that the top byte value is kept.
  e.data_store_identifier = std::array<uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
  e.scroll_bar_style = ScrollBarStyle::FluentOverlay;
  return e;
}

TEST(WindowOptions, EveryKeyReachesItsOwnSetting) {
  // Guards the fixture: if a key were repeated in the literal, parsing would keep only one and the
  // count would drop below 57.
  ASSERT_EQ(every_key.size(), 57u);
  auto r = read_window_options(every_key);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(*r == every_key_entry());
}

// Letters of a key form without separators, lower-cased: "min-width" and "minWidth" both "minwidth".
std::string folded(std::string_view form) {
  std::string out;
  // Removes '-' and '_' and lower-cases the rest. The cast to unsigned char keeps bytes above 127
  // within the range std::tolower accepts.
  for (char c : form)
    if (c != '-' && c != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// The form list must have 89 entries, none repeated. Each form is matched to the fixture key with
// the same folded letters, for example "min-width" to "minWidth" through "minwidth". It is swapped
// in, and the result must equal the full entry.
TEST(WindowOptions, EveryAcceptedFormReadsLikeItsKey) {
  const auto& forms = window_option_key_forms();
  EXPECT_EQ(forms.size(), 89u);
  EXPECT_EQ(std::set<std::string>(forms.begin(), forms.end()).size(), forms.size());
  for (const std::string& form : forms) {
    std::string key;
    for (const auto& item : every_key.items())
      if (folded(item.key()) == folded(form)) key = item.key();
    // A form with no matching key means the fixture lacks a key the reader accepts.
    ASSERT_FALSE(key.empty()) << form;
    Json renamed = every_key;
    // The old key is erased first because an object holding two forms of one key is refused as a
    // duplicate.
    renamed.erase(key);
    renamed[form] = every_key[key];
    auto r = read_window_options(renamed);
    ASSERT_TRUE(r.ok()) << form << ": " << r.error().message;
    EXPECT_TRUE(*r == every_key_entry()) << form;
  }
}

struct OptionsCase {
  const char* name;
  const char* options;
  // A function rather than a value, so each case builds a fresh entry only when it is compared.
  std::function<WindowEntry()> expected;  // empty when the object is refused
  // A substring of the refusal message; empty for accepted cases.
  const char* error_part = "";
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

const OptionsCase options_cases[] = {
    {"only_label_gives_defaults", R"({"label": "child-window-1"})", [] { return labelled("child-window-1"); }},
    {"empty_object_gives_defaults", R"({})", [] { return WindowEntry{}; }},
    {"kebab_min_width", R"({"label": "w", "min-width": 300})",
     [] {
       auto e = labelled("w");
       e.min_width = 300;
       return e;
     }},
    {"snake_input_accessory", R"({"disable_input_accessory_view": true})",
     [] {
       WindowEntry e;
       e.disable_input_accessory_view = true;
       return e;
     }},
    {"null_optional_is_absent", R"({"minWidth": null, "devtools": null})", [] { return WindowEntry{}; }},
    {"prevent_overflow_flag", R"({"preventOverflow": true})",
     [] {
       WindowEntry e;
       e.prevent_overflow = true;
       return e;
     }},
    {"colour_text_without_alpha", R"({"backgroundColor": "#A0b0C0"})",
     [] {
       WindowEntry e;
       e.background_color = Color{0xa0, 0xb0, 0xc0, 255};
       return e;
     }},
    {"start_page_path", R"({"url": "pages/other.html"})",
     [] {
       WindowEntry e;
       e.url = AppPath{"pages/other.html"};
       return e;
     }},
    {"kebab_window_classname", R"({"label": "w", "window-classname": "c"})", nullptr,
     "unknown field `window-classname`, expected one of `label`, `create`, `url`, `userAgent`, `user-agent`, "},
    {"unknown_key", R"({"label": "w", "colour": "red"})", nullptr, "unknown field `colour`, expected one of "},
    {"two_forms_of_one_key", R"({"minWidth": 1, "min-width": 2})", nullptr, "duplicate field `minWidth`"},
    {"text_for_boolean", R"({"resizable": "yes"})", nullptr,
     "`resizable`: invalid type: string \"yes\", expected a boolean"},
    {"number_for_text", R"({"title": 5})", nullptr, "`title`: invalid type: integer `5`, expected a string"},
    {"start_page_not_text", R"({"url": {"path": "x"}})", nullptr, "`url`: invalid type: map"},
    {"text_for_number", R"({"width": "800"})", nullptr, "`width`: invalid type: string \"800\", expected a number"},
    {"unknown_theme", R"({"theme": "blue"})", nullptr,
     "`theme`: unknown variant `blue`, expected one of `light`, `dark`"},
    {"margin_without_height", R"({"preventOverflow": {"width": 1}})", nullptr,
     "`preventOverflow`: missing field `height`"},
    {"short_colour_text", R"({"backgroundColor": "#abc"})", nullptr, "`backgroundColor`: invalid type"},
    {"colour_byte_out_of_range", R"({"backgroundColor": [1, 2, 256]})", nullptr, "`backgroundColor`: invalid type"},
    {"store_id_of_15_bytes", R"({"dataStoreIdentifier": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})", nullptr,
     "`dataStoreIdentifier`: invalid type: sequence, expected a list of 16 bytes"},
    {"proxy_not_a_url", R"({"proxyUrl": "proxy here"})", nullptr, "`proxyUrl`: "},
    {"effects_missing", R"({"windowEffects": {"radius": 1}})", nullptr, "`windowEffects`: missing field `effects`"},
    {"not_an_object", R"(["label", "main"])", nullptr, "invalid type: sequence, expected a window options object"},
    {"negative_width", R"({"width": -5})", nullptr, "`width`: invalid type: integer `-5`, expected a number from 1 to 32767"},
    {"huge_height", R"({"height": 1e9})", nullptr,
     "`height`: invalid type: floating point `1000000000.0`, expected a number from 1 to 32767"},
    {"zero_min_width", R"({"min-width": 0})", nullptr, "`min-width`: invalid type: integer `0`, expected a number from 1"},
    {"huge_max_height", R"({"maxHeight": 40000})", nullptr, "`maxHeight`: invalid type: integer `40000`, expected"},
    {"far_position", R"({"x": -40000})", nullptr,
     "`x`: invalid type: integer `-40000`, expected a number from -32768 to 32767"},
    {"null_width", R"({"width": null})", nullptr, "`width`: invalid type: null, expected a number from 1 to 32767"},
    {"sizes_at_the_bounds", R"({"width": 32767, "height": 1, "maxWidth": 32767, "x": -32768, "y": 32767})",
     [] {
       WindowEntry e;
       e.width = 32767;
       e.height = 1;
       e.max_width = 32767;
       e.x = -32768;
       e.y = 32767;
       return e;
     }},
};

class WindowOptionsCases : public testing::TestWithParam<OptionsCase> {};

TEST_P(WindowOptionsCases, Read) {
  const OptionsCase& c = GetParam();
  // Json::parse throws on bad text, so every options text in the table must itself be valid JSON.
  auto r = read_window_options(Json::parse(c.options));
  if (c.expected) {
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(*r == c.expected());
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << r.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(Objects, WindowOptionsCases, testing::ValuesIn(options_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowOptions, UnknownFieldListsEveryAcceptedForm) {
  auto r = read_window_options(Json::parse(R"({"bogus": 1})"));
  ASSERT_FALSE(r.ok());
  std::string expected = "unknown field `bogus`, expected one of ";
  for (const std::string& form : window_option_key_forms())
    expected += (form == window_option_key_forms().front() ? "`" : ", `") + form + "`";
  EXPECT_EQ(r.error().message, expected);
}

struct TextCase {
  const char* text;
  // Index of the StartPage variant alternative.
  size_t kind;  // index in StartPage: 0 AppPath, 1 ExternalUrl, 2 SchemeUrl
};

class StartPageText : public testing::TestWithParam<TextCase> {};

TEST_P(StartPageText, Classified) {
  auto page = start_page_from_text(GetParam().text);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->index(), GetParam().kind);
}

// http and https URLs in any letter case become ExternalUrl, other schemes become SchemeUrl, and
// anything else, empty text included, becomes AppPath.
INSTANTIATE_TEST_SUITE_P(Texts, StartPageText,
                         testing::Values(TextCase{"https://example.com/x?y=1", 1}, TextCase{"http://127.0.0.1:8080/", 1},
                                         TextCase{"HTTPS://Example.com/", 1}, TextCase{"about:blank", 2},
                                         TextCase{"zrl-web://open", 2}, TextCase{"data:text/html,hi", 2},
                                         TextCase{"index.html", 0}, TextCase{"sub/page.html?x=1", 0},
                                         TextCase{"/absolute/path", 0}, TextCase{"", 0}));

TEST(StartPageText, KeepsTheTextOfAPath) {
  auto page = start_page_from_text("sub/page.html?x=1");
  ASSERT_TRUE(page.ok());
  // The path keeps its query text verbatim.
  EXPECT_EQ(std::get<AppPath>(*page).path, "sub/page.html?x=1");
}

}  // namespace
}  // namespace fw

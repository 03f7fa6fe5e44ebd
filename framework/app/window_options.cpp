/*
 * Reads a page's JSON window options into a WindowEntry. Specialisations of JsonRead teach the
 * generic reader the value types of WindowEntry: bytes, start pages, URLs, sizes, positions,
 * colours, effects and data-store identifiers. A constexpr table pairs each camelCase key with a
 * setter that reads one value into one member. key_forms builds, once, every accepted spelling of
 * each key and a lookup from spelling to table row. read_window_options walks the object's keys
 * through that lookup, refuses unknown or repeated keys, and stops at the first value that fails,
 * tagging the error with the key as the page wrote it.
 */
#include "framework/app/window_options.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <type_traits>
#include <utility>

#include "framework/app/args.hpp"
#include "framework/app/json_read.hpp"

namespace fw {

// The spellings a JSON string may take for each value of the enums held in WindowEntry.
template <>
struct EnumNames<Theme> {
  static constexpr std::pair<std::string_view, Theme> names[] = {{"light", Theme::Light}, {"dark", Theme::Dark}};
};
template <>
struct EnumNames<TitleBarStyle> {
  static constexpr std::pair<std::string_view, TitleBarStyle> names[] = {
      {"visible", TitleBarStyle::Visible}, {"transparent", TitleBarStyle::Transparent},
      {"overlay", TitleBarStyle::Overlay}};
};
template <>
struct EnumNames<BackgroundThrottling> {
  static constexpr std::pair<std::string_view, BackgroundThrottling> names[] = {
      {"disabled", BackgroundThrottling::Disabled}, {"suspend", BackgroundThrottling::Suspend},
      {"throttle", BackgroundThrottling::Throttle}};
};
template <>
struct EnumNames<ScrollBarStyle> {
  static constexpr std::pair<std::string_view, ScrollBarStyle> names[] = {
      {"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}};
};

template <>
struct JsonRead<uint8_t> {
  static Result<uint8_t> from(const Json& v) {
    // The range is tested on the 64-bit value before narrowing, so 256 or -1 is refused instead of
    // wrapping to 0 or 255.
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 255)
      return invalid_type(v, "an integer from 0 to 255");
    return static_cast<uint8_t>(v.get<int64_t>());
  }
};

template <>
struct JsonRead<StartPage> {
  static Result<StartPage> from(const Json& v) {
    // Only the string form is accepted here; start_page_from_text decides whether it is a path, an
    // external URL or a URL of another scheme.
    if (!v.is_string()) return invalid_type(v, "a URL or a path of the application");
    return start_page_from_text(v.get_ref<const std::string&>());
  }
};

template <>
struct JsonRead<Url> {
  static Result<Url> from(const Json& v) {
    if (!v.is_string()) return invalid_type(v, "a URL");
    return Url::parse(v.get_ref<const std::string&>());
  }
};

// A record of two numbers, such as a size or a position, read from an object.
template <class T>
Result<T> read_number_pair(const Json& v, const char* first, const char* second, const char* expected) {
  // Both fields are required and read in order, so a missing first field is reported even when the
  // second is wrong too.
  if (!v.is_object()) return invalid_type(v, expected);
  auto a = read_field<double>(v, first);
  if (!a) return a.error();
  auto b = read_field<double>(v, second);
  if (!b) return b.error();
  // T is built in aggregate order, so the first key fills width or x and the second fills height
  // or y.
  return T{*a, *b};
}

template <>
struct JsonRead<LogicalSize> {
  static Result<LogicalSize> from(const Json& v) {
    return read_number_pair<LogicalSize>(v, "width", "height", "a size with `width` and `height`");
  }
};

template <>
struct JsonRead<LogicalPosition> {
  static Result<LogicalPosition> from(const Json& v) {
    return read_number_pair<LogicalPosition>(v, "x", "y", "a position with `x` and `y`");
  }
};

template <>
struct JsonRead<PreventOverflow> {
  static Result<PreventOverflow> from(const Json& v) {
    // A boolean is kept as it is, any object must be a full width/height margin, and every other
    // type gets a message naming both forms.
    if (v.is_boolean()) return PreventOverflow{v.get<bool>()};
    if (!v.is_object()) return invalid_type(v, "a boolean or a margin with `width` and `height`");
    auto margin = JsonRead<LogicalSize>::from(v);
    if (!margin) return margin.error();
    return PreventOverflow{*margin};
  }
};

namespace {

// Decodes exactly two hex digits of either case, e.g. "7f" gives 7 * 16 + 15 = 127; any other
// character leaves the byte empty. The caller supplies two characters.
std::optional<uint8_t> hex_byte(std::string_view two) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int hi = digit(two[0]), lo = digit(two[1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<uint8_t>(hi * 16 + lo);
}

constexpr std::string_view color_expected = "a colour: \"#RRGGBB\", \"#RRGGBBAA\" or a list of 3 or 4 bytes";

Result<Color> color_from_hex(const Json& v) {
  std::string_view text = v.get_ref<const std::string&>();
  // Only 7 or 9 characters with a leading '#' pass, so shorthand such as "#fff" is refused before
  // any digit is read.
  if (text.size() != 7 && text.size() != 9) return invalid_type(v, color_expected);
  if (text[0] != '#') return invalid_type(v, color_expected);
  std::array<uint8_t, 4> channels{0, 0, 0, 255};
  // Pairs start at offsets 1, 3, 5 and, for nine characters, 7. The loop stops when the next
  // offset reaches the length, so "#ff8000" gives r=255, g=128, b=0 and keeps the alpha of 255 set
  // above.
  for (size_t i = 0; 1 + 2 * i < text.size(); ++i) {
    auto byte = hex_byte(text.substr(1 + 2 * i, 2));
    if (!byte) return invalid_type(v, color_expected);
    channels[i] = *byte;
  }
  return Color{channels[0], channels[1], channels[2], channels[3]};
}

Result<Color> color_from_list(const Json& v) {
  // The count is checked before the bytes are read, so indices 0 to 2 exist afterwards and index 3
  // only when four were given; a missing alpha becomes 255.
  if (v.size() != 3 && v.size() != 4) return invalid_type(v, color_expected);
  auto bytes = read_json<std::vector<uint8_t>>(v);
  if (!bytes) return bytes.error();
  return Color{(*bytes)[0], (*bytes)[1], (*bytes)[2], bytes->size() == 4 ? (*bytes)[3] : uint8_t{255}};
}

}  // namespace

template <>
struct JsonRead<Color> {
  static Result<Color> from(const Json& v) {
    // Strings take the hex form and arrays the byte-list form; every other type gets the same
    // message that names both.
    if (v.is_string()) return color_from_hex(v);
    if (v.is_array()) return color_from_list(v);
    return invalid_type(v, color_expected);
  }
};

template <>
struct JsonRead<WindowEffects> {
  static Result<WindowEffects> from(const Json& v) {
    if (!v.is_object()) return invalid_type(v, "window effects");
    // effects is required, while state, radius and color may be absent and then stay empty; each
    // field is read in turn and the first failure is returned.
    auto effects = read_field<std::vector<std::string>>(v, "effects");
    if (!effects) return effects.error();
    auto state = read_field_or<std::optional<std::string>>(v, "state", std::nullopt);
    if (!state) return state.error();
    auto radius = read_field_or<std::optional<double>>(v, "radius", std::nullopt);
    if (!radius) return radius.error();
    auto color = read_field_or<std::optional<Color>>(v, "color", std::nullopt);
    if (!color) return color.error();
    return WindowEffects{std::move(*effects), std::move(*state), *radius, *color};
  }
};

template <>
struct JsonRead<std::array<uint8_t, 16>> {
  static Result<std::array<uint8_t, 16>> from(const Json& v) {
    // The length is checked before reading, so the copy below fills all 16 bytes of id exactly.
    if (!v.is_array() || v.size() != 16) return invalid_type(v, "a list of 16 bytes");
    auto bytes = read_json<std::vector<uint8_t>>(v);
    if (!bytes) return bytes.error();
    std::array<uint8_t, 16> id{};
    std::copy(bytes->begin(), bytes->end(), id.begin());
    return id;
  }
};

namespace {

using Setter = Status (*)(const Json&, WindowEntry&);

// Each member pointer yields its own plain function of type Setter, which lets the table below be
// constexpr. The member's type picks the reader, so an optional member accepts whatever read_json
// accepts for that optional. The member is written only after a successful read.
template <auto Member>
Status set(const Json& value, WindowEntry& entry) {
  using T = std::remove_cvref_t<decltype(entry.*Member)>;
  auto r = read_json<T>(value);
  if (!r) return r.error();
  entry.*Member = std::move(r).value();
  return {};
}

// Sizes and positions stay within what the window setters accept: outside them GTK complains and
// X11 cannot place the window.
template <auto Member, int32_t Low, int32_t High>
Status set_pixels(const Json& value, WindowEntry& entry) {
  using T = std::remove_cvref_t<decltype(entry.*Member)>;
  // Null is handed to the generic reader only for optional members, so null for x or minWidth goes
  // through set, while null for width or height reaches the range check and is refused.
  if constexpr (!std::is_same_v<T, double>) {
    if (value.is_null()) return set<Member>(value, entry);
  }
  // Bounds are inclusive and compared as doubles, and a value inside them is stored without
  // rounding.
  if (!value.is_number() || value.get<double>() < Low || value.get<double>() > High)
    return invalid_type(value, "a number from " + std::to_string(Low) + " to " + std::to_string(High));
  entry.*Member = value.get<double>();
  return {};
}
// Sizes must be at least 1, so a zero width or height is refused; positions use the range from
// kMinPixelPosition to kMaxPixelPosition.
template <auto Member>
constexpr Setter set_size = set_pixels<Member, 1, kMaxPixelSize>;
template <auto Member>
constexpr Setter set_position = set_pixels<Member, kMinPixelPosition, kMaxPixelPosition>;

enum class Kebab : bool { No, Yes };

// One table row: the camelCase key, its setter, whether a kebab-case form is also accepted, and an
// optional extra spelling.
struct OptionKey {
  std::string_view name;
  Setter setter;
  Kebab kebab = Kebab::Yes;  // multi-word keys are accepted in kebab case too
  std::string_view alias = {};
};

using E = WindowEntry;
// Schema order: key_forms and the unknown-field message list spellings in this order. Every
// spelling of a row leads back to that row.
constexpr OptionKey option_keys[] = {
    {"label", set<&E::label>},
    {"create", set<&E::create>},
    {"url", set<&E::url>},
    {"userAgent", set<&E::user_agent>},
    {"dragDropEnabled", set<&E::drag_drop_enabled>},
    {"center", set<&E::center>},
    {"x", set_position<&E::x>},
    {"y", set_position<&E::y>},
    {"width", set_size<&E::width>},
    {"height", set_size<&E::height>},
    {"minWidth", set_size<&E::min_width>},
    {"minHeight", set_size<&E::min_height>},
    {"maxWidth", set_size<&E::max_width>},
    {"maxHeight", set_size<&E::max_height>},
    {"preventOverflow", set<&E::prevent_overflow>},
    {"resizable", set<&E::resizable>},
    {"maximizable", set<&E::maximizable>},
    {"minimizable", set<&E::minimizable>},
    {"closable", set<&E::closable>},
    {"title", set<&E::title>},
    {"fullscreen", set<&E::fullscreen>},
    {"focus", set<&E::focus>},
    {"focusable", set<&E::focusable>},
    {"transparent", set<&E::transparent>},
    {"maximized", set<&E::maximized>},
    {"visible", set<&E::visible>},
    {"decorations", set<&E::decorations>},
    {"alwaysOnBottom", set<&E::always_on_bottom>},
    {"alwaysOnTop", set<&E::always_on_top>},
    {"visibleOnAllWorkspaces", set<&E::visible_on_all_workspaces>},
    {"contentProtected", set<&E::content_protected>},
    {"skipTaskbar", set<&E::skip_taskbar>},
    {"windowClassname", set<&E::window_classname>, Kebab::No},
    {"theme", set<&E::theme>},
    {"titleBarStyle", set<&E::title_bar_style>},
    {"trafficLightPosition", set<&E::traffic_light_position>},
    {"hiddenTitle", set<&E::hidden_title>},
    {"acceptFirstMouse", set<&E::accept_first_mouse>},
    {"tabbingIdentifier", set<&E::tabbing_identifier>},
    {"additionalBrowserArgs", set<&E::additional_browser_args>},
    {"shadow", set<&E::shadow>},
    {"windowEffects", set<&E::window_effects>},
    {"incognito", set<&E::incognito>},
    {"parent", set<&E::parent>},
    {"proxyUrl", set<&E::proxy_url>},
    {"zoomHotkeysEnabled", set<&E::zoom_hotkeys_enabled>},
    {"browserExtensionsEnabled", set<&E::browser_extensions_enabled>},
    {"useHttpsScheme", set<&E::use_https_scheme>},
    {"devtools", set<&E::devtools>},
    {"backgroundColor", set<&E::background_color>},
    {"backgroundThrottling", set<&E::background_throttling>},
    {"javascriptDisabled", set<&E::javascript_disabled>},
    {"allowLinkPreview", set<&E::allow_link_preview>},
    {"disableInputAccessoryView", set<&E::disable_input_accessory_view>, Kebab::Yes, "disable_input_accessory_view"},
    {"dataDirectory", set<&E::data_directory>},
    {"dataStoreIdentifier", set<&E::data_store_identifier>},
    {"scrollBarStyle", set<&E::scroll_bar_style>},
};

// Puts '-' before each ASCII capital and lowercases it, e.g. "dragDropEnabled" becomes
// "drag-drop-enabled"; a single-word key such as "title" comes back unchanged.
std::string kebab_case(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back('-');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct KeyForms {
  std::vector<std::string> in_order;
  std::map<std::string, const OptionKey*, std::less<>> by_form;
};

// Built once, on first use, by the static initialiser and kept for the program's life, so the
// reference returned by window_option_key_forms stays valid. The map points into option_keys,
// which is static as well.
const KeyForms& key_forms() {
  static const KeyForms forms = [] {
    KeyForms f;
    auto add = [&f](std::string form, const OptionKey& key) {
      f.by_form.emplace(form, &key);
      f.in_order.push_back(std::move(form));
    };
    for (const OptionKey& key : option_keys) {
      add(std::string(key.name), key);
      std::string kebab = kebab_case(key.name);
      // A kebab form equal to the key is skipped so that single-word keys are not listed twice.
      // For example, disableInputAccessoryView gets its camelCase, kebab and snake_case forms,
      // while windowClassname, marked Kebab::No, gets one form.
      if (key.kebab == Kebab::Yes && kebab != key.name) add(std::move(kebab), key);
      if (!key.alias.empty()) add(std::string(key.alias), key);
    }
    return f;
  }();
  return forms;
}

Error unknown_field(std::string_view key) {
  std::string message = "unknown field `" + std::string(key) + "`, expected one of ";
  const auto& forms = key_forms().in_order;
  // Every accepted form in schema order, each in backquotes and separated by commas.
  for (size_t i = 0; i < forms.size(); ++i) message += (i ? ", `" : "`") + forms[i] + "`";
  return error(std::move(message));
}

}  // namespace

const std::vector<std::string>& window_option_key_forms() { return key_forms().in_order; }

// Starts from WindowEntry's defaults and overwrites only the keys that are present.
Result<WindowEntry> read_window_options(const Json& options) {
  if (!options.is_object()) return invalid_type(options, "a window options object");
  const auto& by_form = key_forms().by_form;
  WindowEntry entry;
  std::vector<const OptionKey*> seen;
  for (const auto& [form, value] : options.items()) {
    auto it = by_form.find(form);
    if (it == by_form.end()) return unknown_field(form);
    const OptionKey* key = it->second;
    // seen holds table rows, not spellings, so "dragDropEnabled" together with "drag-drop-enabled"
    // counts as a duplicate.
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      return error("duplicate field `" + std::string(key->name) + "`");
    seen.push_back(key);
    // The first failing value ends the read, and its error is wrapped with the key as the page
    // spelled it.
    if (Status s = key->setter(value, entry); !s) return in_field(form, s.error());
  }
  return entry;
}

// Text that Url::parse refuses becomes an application path, never an error. The scheme is compared
// exactly, so only "http" and "https" make an external URL.
Result<StartPage> start_page_from_text(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return StartPage{AppPath{std::string(text)}};
  if (url->scheme() == "http" || url->scheme() == "https") return StartPage{ExternalUrl{std::move(url).value()}};
  return StartPage{SchemeUrl{std::move(url).value()}};
}

}  // namespace fw

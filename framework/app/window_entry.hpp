#pragma once
// One window of the application: label, start page, size and behaviour, and its webview's options.
// The same settings arrive as a JSON options object when a page asks for a new window.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/base/url.hpp"

namespace fw {

// The first page of a webview.
struct ExternalUrl {  // an http or https URL, loaded unchanged
  Url url;
  bool operator==(const ExternalUrl&) const = default;
};
struct AppPath {  // resolved against the base address
  std::string path;
  bool operator==(const AppPath&) const = default;
};
struct SchemeUrl {  // a URL of any other scheme, loaded unchanged
  Url url;
  bool operator==(const SchemeUrl&) const = default;
};
using StartPage = std::variant<AppPath, ExternalUrl, SchemeUrl>;

enum class Theme : uint8_t { Light, Dark };
enum class TitleBarStyle : uint8_t { Visible, Transparent, Overlay };
enum class BackgroundThrottling : uint8_t { Disabled, Suspend, Throttle };
enum class ScrollBarStyle : uint8_t { Default, FluentOverlay };

struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
// "preventOverflow": true/false, or a margin kept free inside the monitor's work area.
using PreventOverflow = std::variant<bool, LogicalSize>;

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

struct WindowEntry {
  std::string label = "main";
  bool create = true;
  StartPage url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title = "selvarin window";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false, always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

  bool operator==(const WindowEntry&) const = default;
};

}  // namespace fw

#pragma once
// A window's state as the back ends apply and read it back: one value, in physical pixels, and the
// changes that can be asked of it. The headless back end is a model that holds this value.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/app/image.hpp"
#include "framework/app/window_entry.hpp"

namespace fw {

struct PhysicalSize {
  int32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

enum class WindowFlag : uint8_t {
  Visible,
  Focused,
  Minimized,
  Maximized,
  Fullscreen,
  Resizable,
  Maximizable,
  Minimizable,
  Closable,
  Decorated,
  AlwaysOnTop,
  SkipTaskbar,
  Enabled,
};
inline constexpr size_t kWindowFlagCount = 13;

struct WindowState {
  std::string title;
  PhysicalPosition inner_position, outer_position;
  PhysicalSize inner_size, outer_size;
  std::optional<PhysicalSize> min_size, max_size;
  double scale_factor = 1;
  Theme theme = Theme::Light;
  std::array<bool, kWindowFlagCount> flags{};
  // The webview within the window's content area.
  PhysicalPosition webview_position;
  PhysicalSize webview_size;

  bool flag(WindowFlag f) const { return flags[static_cast<size_t>(f)]; }
  void set(WindowFlag f, bool on) { flags[static_cast<size_t>(f)] = on; }
  bool operator==(const WindowState&) const = default;
};

enum class UserAttention : uint8_t { Critical, Informational };

namespace window_change {
struct SetTitle {
  std::string title;
};
// Flags that a page may change; visibility and focus have operations of their own.
struct SetFlag {
  WindowFlag flag;
  bool on;
};
struct SetSize {  // inner size
  PhysicalSize size;
};
struct SetMinSize {
  std::optional<PhysicalSize> size;
};
struct SetMaxSize {
  std::optional<PhysicalSize> size;
};
struct SetPosition {  // outer position
  PhysicalPosition position;
};
struct Center {};
struct SetIcon {
  Image icon;
};
struct SetCursorIcon {
  std::string name;  // a CSS cursor name
};
struct SetCursorGrab {
  bool grab;
};
struct SetCursorVisible {
  bool visible;
};
struct SetCursorPosition {  // within the window's content area
  PhysicalPosition position;
};
struct SetIgnoreCursorEvents {
  bool ignore;
};
struct RequestUserAttention {
  std::optional<UserAttention> kind;  // absent: stop asking
};
struct StartDragging {};
}  // namespace window_change

using WindowChange =
    std::variant<window_change::SetTitle, window_change::SetFlag, window_change::SetSize, window_change::SetMinSize,
                 window_change::SetMaxSize, window_change::SetPosition, window_change::Center, window_change::SetIcon,
                 window_change::SetCursorIcon, window_change::SetCursorGrab, window_change::SetCursorVisible,
                 window_change::SetCursorPosition, window_change::SetIgnoreCursorEvents,
                 window_change::RequestUserAttention, window_change::StartDragging>;

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale_factor = 1;
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

// The CSS cursor names a window's cursor may take.
const std::vector<std::string_view>& cursor_names();

// The monitor that holds the point, if any.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, PhysicalPosition point);

// A size kept within its limits (a maximum below the minimum gives way to the minimum).
PhysicalSize clamp_size(PhysicalSize size, const std::optional<PhysicalSize>& min, const std::optional<PhysicalSize>& max);

}  // namespace fw

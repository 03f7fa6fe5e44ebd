/*
 * Helpers shared by the window back ends: the fixed list of CSS cursor names, a lookup of the
 * monitor that holds a point, and a clamp of a size between optional limits. None of them keeps
 * state beyond the list, which is built once.
 */
#include "framework/app/window_state.hpp"

#include <algorithm>

namespace fw {

const std::vector<std::string_view>& cursor_names() {
  static const std::vector<std::string_view> names = {
      "default",   "help",       "pointer",    "context-menu", "progress",    "wait",        "cell",
      "crosshair", "text",       "vertical-text", "alias",    "copy",        "no-drop",     "move",
      "not-allowed", "grab",     "grabbing",   "all-scroll",   "col-resize",  "row-resize",  "n-resize",
      "e-resize",  "s-resize",   "w-resize",   "ne-resize",    "nw-resize",   "sw-resize",   "se-resize",
      "ew-resize", "ns-resize",  "nesw-resize", "nwse-resize", "zoom-in",     "zoom-out"};
  return names;
}

std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, PhysicalPosition point) {
  // Rectangles are half-open and the first match in list order wins; for a monitor at x = 0 with
  // width 1920, the point x = 1920 lies outside it.
  for (const Monitor& m : monitors) {
    if (point.x >= m.position.x && point.x < m.position.x + m.size.width && point.y >= m.position.y &&
        point.y < m.position.y + m.size.height)
      return m;
  }
  return std::nullopt;
}

PhysicalSize clamp_size(PhysicalSize size, const std::optional<PhysicalSize>& min, const std::optional<PhysicalSize>& max) {
  // The maximum is applied before the minimum, so the minimum wins a conflict: a width of 500 with
  // maximum 300 and minimum 400 becomes 300, then 400.
  if (max) size = {std::min(size.width, max->width), std::min(size.height, max->height)};
  if (min) size = {std::max(size.width, min->width), std::max(size.height, min->height)};
  return size;
}

}  // namespace fw

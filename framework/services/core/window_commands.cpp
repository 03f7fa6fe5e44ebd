/*
 * Helpers shared by the window and webview services. They find the window a command addresses,
 * read its state from the back end and turn sizes, positions, monitors and themes into the JSON
 * objects that pages receive. addressed_state runs arg_window and then Backend::window_state, and
 * read_state applies a pick to the result. create_window_from_options parses the options, applies
 * the page limits and only then asks the app for a window.
 */
#include "framework/services/core/window_commands.hpp"

#include "framework/app/args.hpp"
#include "framework/app/window_options.hpp"

namespace fw::core_services {
namespace {

// Pages are not trusted with the number of windows they open.
constexpr size_t kMaxWindows = 16;

// The data-folder check runs before the count. With 15 windows open a create goes ahead, and with
// 16 it is refused.
Status page_may_create(const WindowEntry& entry, size_t open_windows) {
  // The data folder is where the web engine writes: a page must not point it anywhere on disk.
  if (entry.data_directory) return error(ErrorKind::NotAllowed, "a page cannot choose the data folder of a window");
  if (open_windows >= kMaxWindows)
    return error(ErrorKind::NotAllowed, "too many windows: at most " + std::to_string(kMaxWindows) + " may be open");
  return {};
}

}  // namespace

Backend& backend_of(const Invocation& inv) { return inv.app().backend(); }

Result<WindowState> addressed_state(const Invocation& inv) {
  FW_TRY(auto window, arg_window(inv));
  return backend_of(inv).window_state(window.id());
}

Result<Json> read_state(const Invocation& inv, const std::function<Json(const WindowState&)>& pick) {
  FW_TRY(auto state, addressed_state(inv));
  return pick(state);
}

Json size_json(PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }

Json position_json(PhysicalPosition position) { return {{"x", position.x}, {"y", position.y}}; }

Json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"position", position_json(m.position)},
          {"size", size_json(m.size)},
          {"workArea", {{"position", position_json(m.work_position)}, {"size", size_json(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}

// Every theme other than Dark is reported as "light".
Json theme_json(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

Result<Json> create_window_from_options(const Invocation& inv) {
  FW_TRY(const Json& options, arg_value(inv, "options"));
  auto entry = read_window_options(options);
  // A parse failure is reported against the "options" argument and carries the parser's message.
  if (!entry) return arg_refused(inv, "options", entry.error().message);
  // The limits are checked before create_window is called, using the count of webview_windows.
  FW_CHECK(page_may_create(*entry, inv.app().webview_windows().size()));
  FW_TRY(auto window, inv.app().create_window(*entry));
  return Json{{"label", window.label()}};
}

}  // namespace fw::core_services

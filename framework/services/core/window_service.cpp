// "window": queries, setters and actions on a window found by label (the calling window when none is
// given), through the back end's window state. Setters answer with what the window really is
// afterwards, since the window manager may refuse or adjust a change.
#include <algorithm>

#include "framework/app/args.hpp"
#include "framework/services/core/core_services.hpp"
#include "framework/services/core/window_commands.hpp"
#include "framework/services/image/image_resource.hpp"

namespace fw::core_services {
namespace {

using Pick = std::function<Json(const WindowState&)>;
using ReadChange = std::function<Result<WindowChange>(const Invocation&)>;
namespace wc = window_change;

// The pick for setters and actions whose answer is null rather than something read from the state.
Json nothing(const WindowState&) { return nullptr; }

// The flag is captured by value so the Pick outlives this call; it answers that one flag as a JSON
// boolean.
Pick flag_of(WindowFlag flag) {
  return [flag](const WindowState& s) { return Json(s.flag(flag)); };
}

// A change that takes no argument.
ReadChange fixed(WindowChange change) {
  // The change is moved into the closure and copied out on each call, so one ReadChange serves
  // every invocation.
  return [change = std::move(change)](const Invocation&) -> Result<WindowChange> { return change; };
}

// A change made of one argument's value.
template <class Change, class T>
Result<WindowChange> change_of(Result<T> value) {
  // An argument error is returned unchanged; otherwise, for example, a "title" string becomes
  // WindowChange(SetTitle{title}).
  FW_TRY(T v, std::move(value));
  return WindowChange(Change{std::move(v)});
}

// The target window's id and the change to apply, both read before the back end is called.
struct ChangeRequest {
  WindowId window;
  WindowChange change;
};

// The window is read before the change: a page that gets both wrong hears about the window.
Result<ChangeRequest> read_change_request(const Invocation& inv, const ReadChange& read) {
  FW_TRY(auto window, arg_window(inv));
  FW_TRY(auto change, read(inv));
  return ChangeRequest{window.id(), std::move(change)};
}

// Deferred: the back end reports the state that results once the change has been made.
void apply_change(Invocation& inv, const ReadChange& read, Pick pick) {
  // Any argument error rejects at once, and the back end is never called.
  auto request = read_change_request(inv, read);
  if (!request) return inv.resolver.reject(std::move(request).error());
  // The resolver and pick are moved into the callback because it may run after this call returns.
  // A failed change rejects; otherwise the page receives pick applied to the new state.
  backend_of(inv).change_window(request->window, request->change,
                                [resolver = inv.resolver, pick = std::move(pick)](Result<WindowState> after) mutable {
                                  if (!after) return resolver.reject(std::move(after).error());
                                  resolver.resolve(pick(*after));
                                });
}

using Operation = Status (*)(const Invocation&, const WebviewWindow&);

// An operation of the window itself (show, close, ...), answered with null.
Result<Json> window_operation(const Invocation& inv, Operation operation) {
  // Unlike apply_change, this answers at once: the operation's Status is checked and null is
  // returned.
  FW_TRY(auto window, arg_window(inv));
  FW_CHECK(operation(inv, window));
  return nullptr;
}

// Read-only queries, each answered by its lambda's read of the window state. "inner_*" and
// "outer_*" read separate fields of WindowState.
const std::pair<const char*, Json (*)(const WindowState&)> kQueries[] = {
    {"scale_factor", [](const WindowState& s) { return Json(s.scale_factor); }},
    {"inner_position", [](const WindowState& s) { return position_json(s.inner_position); }},
    {"outer_position", [](const WindowState& s) { return position_json(s.outer_position); }},
    {"inner_size", [](const WindowState& s) { return size_json(s.inner_size); }},
    {"outer_size", [](const WindowState& s) { return size_json(s.outer_size); }},
    {"title", [](const WindowState& s) { return Json(s.title); }},
    {"theme", [](const WindowState& s) { return theme_json(s.theme); }},
};

// Each name answers one WindowFlag of the current state as a boolean.
const std::pair<const char*, WindowFlag> kFlagQueries[] = {
    {"is_fullscreen", WindowFlag::Fullscreen},   {"is_minimized", WindowFlag::Minimized},
    {"is_maximized", WindowFlag::Maximized},     {"is_focused", WindowFlag::Focused},
    {"is_decorated", WindowFlag::Decorated},     {"is_resizable", WindowFlag::Resizable},
    {"is_maximizable", WindowFlag::Maximizable}, {"is_minimizable", WindowFlag::Minimizable},
    {"is_closable", WindowFlag::Closable},       {"is_visible", WindowFlag::Visible},
    {"is_enabled", WindowFlag::Enabled},         {"is_always_on_top", WindowFlag::AlwaysOnTop},
};

// {"value": true|false}, answered with the flag afterwards.
const std::pair<const char*, WindowFlag> kFlagSetters[] = {
    {"set_resizable", WindowFlag::Resizable},     {"set_maximizable", WindowFlag::Maximizable},
    {"set_minimizable", WindowFlag::Minimizable}, {"set_closable", WindowFlag::Closable},
    {"set_decorations", WindowFlag::Decorated},   {"set_always_on_top", WindowFlag::AlwaysOnTop},
    {"set_skip_taskbar", WindowFlag::SkipTaskbar}, {"set_fullscreen", WindowFlag::Fullscreen},
};

// Changes without arguments, answered with null.
const std::pair<const char*, WindowChange> kActions[] = {
    {"maximize", wc::SetFlag{WindowFlag::Maximized, true}},
    {"unmaximize", wc::SetFlag{WindowFlag::Maximized, false}},
    {"minimize", wc::SetFlag{WindowFlag::Minimized, true}},
    {"unminimize", wc::SetFlag{WindowFlag::Minimized, false}},
    {"center", wc::Center{}},
    {"start_dragging", wc::StartDragging{}},
};

// show, hide and set_focus call the back end with the window's id, while close and destroy are
// called on the WebviewWindow itself.
const std::pair<const char*, Operation> kOperations[] = {
    {"show", [](const Invocation& inv, const WebviewWindow& w) { return backend_of(inv).show(w.id()); }},
    {"hide", [](const Invocation& inv, const WebviewWindow& w) { return backend_of(inv).hide(w.id()); }},
    {"set_focus", [](const Invocation& inv, const WebviewWindow& w) { return backend_of(inv).set_focus(w.id()); }},
    // As the user's close: the window's close listeners run first.
    {"close", [](const Invocation&, const WebviewWindow& w) { return w.close(); }},
    {"destroy", [](const Invocation&, const WebviewWindow& w) { return w.destroy(); }},
};

// The name must appear in cursor_names(). An unlisted name is refused, and the message quotes it.
Result<std::string> arg_cursor_icon(const Invocation& inv) {
  FW_TRY(auto name, arg<std::string>(inv, "icon"));
  const auto& names = cursor_names();
  if (std::find(names.begin(), names.end(), name) == names.end())
    return arg_refused(inv, "icon", "unknown cursor icon `" + name + "`");
  return name;
}

// One setter row holds a command name, how its argument becomes a change, and what of the
// resulting state answers it. The fields are plain function pointers, so only captureless lambdas
// fit. set_size answers with the inner size and set_position with the outer position.
struct Setter {
  const char* name;
  Result<WindowChange> (*read)(const Invocation&);
  Json (*pick)(const WindowState&);
};

// Changes made of one argument, answered with what `pick` reads afterwards.
const Setter kSetters[] = {
    {"set_title", [](const Invocation& inv) { return change_of<wc::SetTitle>(arg<std::string>(inv, "title")); },
     [](const WindowState& s) { return Json(s.title); }},
    {"set_size", [](const Invocation& inv) { return change_of<wc::SetSize>(arg<PhysicalSize>(inv, "size")); },
     [](const WindowState& s) { return size_json(s.inner_size); }},
    {"set_min_size",
     [](const Invocation& inv) { return change_of<wc::SetMinSize>(arg_optional<PhysicalSize>(inv, "size")); }, nothing},
    {"set_max_size",
     [](const Invocation& inv) { return change_of<wc::SetMaxSize>(arg_optional<PhysicalSize>(inv, "size")); }, nothing},
    {"set_position",
     [](const Invocation& inv) { return change_of<wc::SetPosition>(arg<PhysicalPosition>(inv, "position")); },
     [](const WindowState& s) { return position_json(s.outer_position); }},
    {"set_icon", [](const Invocation& inv) { return change_of<wc::SetIcon>(read_image_arg(inv, "image")); }, nothing},
    {"set_cursor_icon", [](const Invocation& inv) { return change_of<wc::SetCursorIcon>(arg_cursor_icon(inv)); },
     nothing},
    {"set_cursor_grab", [](const Invocation& inv) { return change_of<wc::SetCursorGrab>(arg<bool>(inv, "value")); },
     nothing},
    {"set_cursor_visible",
     [](const Invocation& inv) { return change_of<wc::SetCursorVisible>(arg<bool>(inv, "value")); }, nothing},
    {"set_cursor_position",
     [](const Invocation& inv) { return change_of<wc::SetCursorPosition>(arg<PhysicalPosition>(inv, "position")); },
     nothing},
    {"set_ignore_cursor_events",
     [](const Invocation& inv) { return change_of<wc::SetIgnoreCursorEvents>(arg<bool>(inv, "value")); }, nothing},
    {"request_user_attention",
     [](const Invocation& inv) {
       // The "type" argument is optional, so the change may carry no attention type.
       return change_of<wc::RequestUserAttention>(arg_optional<UserAttention>(inv, "type"));
     },
     nothing},
};

// The title-bar button maximizes or restores a window the user may resize, and leaves others alone.
Result<std::optional<WindowChange>> toggle_maximize(const Invocation& inv) {
  // An error reading the state is returned. When Resizable or Maximizable is off, the answer is no
  // change (nullopt). Otherwise Maximized is flipped: a maximized window gives SetFlag{Maximized,
  // false}.
  FW_TRY(auto state, addressed_state(inv));
  if (!state.flag(WindowFlag::Resizable) || !state.flag(WindowFlag::Maximizable)) return std::nullopt;
  return std::optional<WindowChange>(wc::SetFlag{WindowFlag::Maximized, !state.flag(WindowFlag::Maximized)});
}

// The first monitor marked primary wins. If none is marked, the first listed monitor is used, and
// with no monitors the result is nullopt, which monitor_or_null turns into JSON null.
std::optional<Monitor> primary(const std::vector<Monitor>& monitors) {
  auto it = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  if (it != monitors.end()) return *it;
  if (!monitors.empty()) return monitors.front();
  return std::nullopt;
}

Json monitor_or_null(const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(nullptr); }

class WindowService : public Service {
 public:
  // Each table row becomes one command. Queries and operations answer synchronously, while flag
  // setters, actions and setters are deferred and resolve once the back end reports the state
  // after the change.
  WindowService() {
    // pick is a plain function pointer, which converts to the std::function that read_state takes.
    for (auto [name, pick] : kQueries)
      command(name, [pick](const Invocation& inv) { return read_state(inv, pick); });
    for (auto [name, flag] : kFlagQueries)
      command(name, [flag](const Invocation& inv) { return read_state(inv, flag_of(flag)); });
    for (auto [name, flag] : kFlagSetters)
      deferred_command(name, [flag](Invocation inv) {
        // Only the "value" boolean is read. The answer is flag_of(flag) on the state the back end
        // reports afterwards, not the value that was requested.
        const auto read = [flag](const Invocation& i) -> Result<WindowChange> {
          FW_TRY(bool on, arg<bool>(i, "value"));
          return wc::SetFlag{flag, on};
        };
        apply_change(inv, read, flag_of(flag));
      });
    // Each command keeps its own copy of the row's WindowChange.
    for (const auto& [name, change] : kActions)
      deferred_command(name, [change](Invocation inv) { apply_change(inv, fixed(change), nothing); });
    for (auto [name, read, pick] : kSetters)
      deferred_command(name, [read, pick](Invocation inv) { apply_change(inv, read, pick); });
    for (auto [name, operation] : kOperations)
      command(name, [operation](const Invocation& inv) { return window_operation(inv, operation); });
    deferred_command("internal_toggle_maximize", [](Invocation inv) {
      // A state read error rejects. A window that may not be maximized resolves null without a
      // change reaching the back end. Otherwise the flip is applied like any action.
      auto change = toggle_maximize(inv);
      if (!change) return inv.resolver.reject(std::move(change).error());
      if (!*change) return inv.resolver.resolve(nullptr);
      apply_change(inv, fixed(std::move(**change)), nothing);
    });
    // X11 has no way to keep a window out of screen captures: the flag is read and has no effect.
    command("set_content_protected", [](const Invocation& inv) -> Result<Json> {
      // Both arguments are still checked, so an unknown window or a non-boolean value is refused
      // even though nothing changes.
      FW_CHECK(arg_window(inv));
      FW_CHECK(arg<bool>(inv, "value"));
      return nullptr;
    });
    add_desktop_queries();
    // The same handler also serves the webview service's create_webview_window.
    command("create", create_window_from_options);
  }
  std::string_view name() const override { return "window"; }

 private:
  void add_desktop_queries() {
    // Answers labels only, in the order webview_windows lists them.
    command("get_all_windows", [](const Invocation& inv) -> Result<Json> {
      Json labels = Json::array();
      for (const auto& w : inv.app().webview_windows()) labels.push_back(w.label());
      return labels;
    });
    command("available_monitors", [](const Invocation& inv) -> Result<Json> {
      Json list = Json::array();
      for (const Monitor& m : backend_of(inv).monitors()) list.push_back(monitor_json(m));
      return list;
    });
    command("primary_monitor",
            [](const Invocation& inv) -> Result<Json> { return monitor_or_null(primary(backend_of(inv).monitors())); });
    // The monitor that holds the window's centre.
    command("current_monitor", [](const Invocation& inv) {
      // The monitor list is fetched before the state is read and captured into the pick.
      return read_state(inv, [monitors = backend_of(inv).monitors()](const WindowState& s) {
        // For example, a window at (100, 50) sized 800 by 600 has its centre at (500, 350).
        const PhysicalPosition centre{s.outer_position.x + s.outer_size.width / 2,
                                      s.outer_position.y + s.outer_size.height / 2};
        // When monitor_at finds no monitor for the centre, the answer is null.
        return monitor_or_null(monitor_at(monitors, centre));
      });
    });
    command("monitor_from_point", [](const Invocation& inv) -> Result<Json> {
      FW_TRY(auto point, arg<PhysicalPosition>(inv, "position"));
      // A point that lies on no monitor answers null, not an error.
      return monitor_or_null(monitor_at(backend_of(inv).monitors(), point));
    });
    command("cursor_position", [](const Invocation& inv) -> Result<Json> {
      // A back end failure to read the cursor becomes the command's error.
      FW_TRY(auto position, backend_of(inv).cursor_position());
      return position_json(position);
    });
  }
};

}  // namespace

std::unique_ptr<Service> make_window_service() { return std::make_unique<WindowService>(); }

}  // namespace fw::core_services

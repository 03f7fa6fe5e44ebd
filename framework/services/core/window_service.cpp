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

Json nothing(const WindowState&) { return nullptr; }

Pick flag_of(WindowFlag flag) {
  return [flag](const WindowState& s) { return Json(s.flag(flag)); };
}

void apply_change(Invocation& inv, Result<WindowChange> change, Pick pick) {
  auto window = arg_window(inv);
  if (!window) return inv.resolver.reject(window.error().message);
  if (!change) return inv.resolver.reject(change.error().message);
  backend_of(inv).change_window(window->id(), *change,
                                [resolver = inv.resolver, pick = std::move(pick)](Result<WindowState> after) mutable {
                                  if (!after) return resolver.reject(after.error().message);
                                  resolver.resolve(pick(*after));
                                });
}

// A change made from one argument, or the argument's error.
template <class T, class Make>
Result<WindowChange> change_from(Result<T> value, Make make) {
  if (!value) return value.error();
  return WindowChange(make(std::move(value).value()));
}

// An operation of the window itself (show, close, ...), answered with null.
void window_operation(Invocation& inv, Status (*operation)(Invocation&, const WebviewWindow&)) {
  auto window = arg_window(inv);
  if (!window) return inv.resolver.reject(window.error().message);
  if (auto s = operation(inv, *window); !s) return inv.resolver.reject(s.error().message);
  inv.resolver.resolve(nullptr);
}

const std::pair<const char*, Json (*)(const WindowState&)> kQueries[] = {
    {"scale_factor", [](const WindowState& s) { return Json(s.scale_factor); }},
    {"inner_position", [](const WindowState& s) { return position_json(s.inner_position); }},
    {"outer_position", [](const WindowState& s) { return position_json(s.outer_position); }},
    {"inner_size", [](const WindowState& s) { return size_json(s.inner_size); }},
    {"outer_size", [](const WindowState& s) { return size_json(s.outer_size); }},
    {"title", [](const WindowState& s) { return Json(s.title); }},
    {"theme", [](const WindowState& s) { return theme_json(s.theme); }},
};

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

struct FlagAction {
  const char* name;
  WindowFlag flag;
  bool on;
};
const FlagAction kFlagActions[] = {
    {"maximize", WindowFlag::Maximized, true},
    {"unmaximize", WindowFlag::Maximized, false},
    {"minimize", WindowFlag::Minimized, true},
    {"unminimize", WindowFlag::Minimized, false},
};

const std::pair<const char*, Status (*)(Invocation&, const WebviewWindow&)> kOperations[] = {
    {"show", [](Invocation& inv, const WebviewWindow& w) { return backend_of(inv).show(w.id()); }},
    {"hide", [](Invocation& inv, const WebviewWindow& w) { return backend_of(inv).hide(w.id()); }},
    {"set_focus", [](Invocation& inv, const WebviewWindow& w) { return backend_of(inv).set_focus(w.id()); }},
    // As the user's close: the window's close listeners run first.
    {"close", [](Invocation&, const WebviewWindow& w) { return w.close(); }},
    {"destroy", [](Invocation&, const WebviewWindow& w) { return w.destroy(); }},
};

Result<std::string> arg_cursor_icon(const Invocation& inv) {
  auto name = arg<std::string>(inv, "icon");
  if (!name) return name;
  const auto& names = cursor_names();
  if (std::find(names.begin(), names.end(), *name) == names.end())
    return error(invalid_args("icon", inv.message.command, "unknown cursor icon `" + *name + "`"));
  return name;
}

std::optional<Monitor> primary(const std::vector<Monitor>& monitors) {
  auto it = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  if (it != monitors.end()) return *it;
  if (!monitors.empty()) return monitors.front();
  return std::nullopt;
}

Json monitor_or_null(const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(nullptr); }

class WindowService : public Service {
 public:
  WindowService() {
    for (auto [name, pick] : kQueries)
      deferred_command(name, [pick](Invocation inv) { answer_from_state(inv, pick); });
    for (auto [name, flag] : kFlagQueries)
      deferred_command(name, [flag](Invocation inv) { answer_from_state(inv, flag_of(flag)); });
    for (auto [name, flag] : kFlagSetters)
      deferred_command(name, [flag](Invocation inv) {
        auto change = change_from(arg<bool>(inv, "value"), [flag](bool on) { return window_change::SetFlag{flag, on}; });
        apply_change(inv, std::move(change), flag_of(flag));
      });
    for (auto [name, flag, on] : kFlagActions)
      deferred_command(name, [flag, on](Invocation inv) { apply_change(inv, WindowChange(window_change::SetFlag{flag, on}), nothing); });
    for (auto [name, operation] : kOperations)
      deferred_command(name, [operation](Invocation inv) { window_operation(inv, operation); });
    add_setters();
    add_desktop_queries();
    deferred_command("center", [](Invocation inv) { apply_change(inv, WindowChange(window_change::Center{}), nothing); });
    deferred_command("start_dragging", [](Invocation inv) { apply_change(inv, WindowChange(window_change::StartDragging{}), nothing); });
    // The title-bar button: maximizes or restores a window the user may resize.
    deferred_command("internal_toggle_maximize", [](Invocation inv) {
      auto window = arg_window(inv);
      auto state = window ? backend_of(inv).window_state(window->id()) : Result<WindowState>(window.error());
      if (!state) return inv.resolver.reject(state.error().message);
      if (!state->flag(WindowFlag::Resizable) || !state->flag(WindowFlag::Maximizable)) return inv.resolver.resolve(nullptr);
      apply_change(inv, WindowChange(window_change::SetFlag{WindowFlag::Maximized, !state->flag(WindowFlag::Maximized)}), nothing);
    });
    deferred_command("create", [](Invocation inv) { create_window_from_options(std::move(inv)); });
  }
  std::string_view name() const override { return "window"; }

 private:
  void add_setters() {
    deferred_command("set_title", [](Invocation inv) {
      auto change = change_from(arg<std::string>(inv, "title"), [](std::string t) { return window_change::SetTitle{std::move(t)}; });
      apply_change(inv, std::move(change), [](const WindowState& s) { return Json(s.title); });
    });
    deferred_command("set_size", [](Invocation inv) {
      auto change = change_from(arg<PhysicalSize>(inv, "size"), [](PhysicalSize s) { return window_change::SetSize{s}; });
      apply_change(inv, std::move(change), [](const WindowState& s) { return size_json(s.inner_size); });
    });
    deferred_command("set_min_size", [](Invocation inv) {
      auto change = change_from(arg_optional<PhysicalSize>(inv, "size"),
                                [](std::optional<PhysicalSize> s) { return window_change::SetMinSize{s}; });
      apply_change(inv, std::move(change), nothing);
    });
    deferred_command("set_max_size", [](Invocation inv) {
      auto change = change_from(arg_optional<PhysicalSize>(inv, "size"),
                                [](std::optional<PhysicalSize> s) { return window_change::SetMaxSize{s}; });
      apply_change(inv, std::move(change), nothing);
    });
    deferred_command("set_position", [](Invocation inv) {
      auto change = change_from(arg<PhysicalPosition>(inv, "position"),
                                [](PhysicalPosition p) { return window_change::SetPosition{p}; });
      apply_change(inv, std::move(change), [](const WindowState& s) { return position_json(s.outer_position); });
    });
    deferred_command("set_icon", [](Invocation inv) {
      auto change = change_from(read_image_arg(inv, "image"), [](Image i) { return window_change::SetIcon{std::move(i)}; });
      apply_change(inv, std::move(change), nothing);
    });
    deferred_command("set_cursor_icon", [](Invocation inv) {
      auto change = change_from(arg_cursor_icon(inv), [](std::string n) { return window_change::SetCursorIcon{std::move(n)}; });
      apply_change(inv, std::move(change), nothing);
    });
    deferred_command("set_cursor_grab", [](Invocation inv) {
      auto change = change_from(arg<bool>(inv, "value"), [](bool on) { return window_change::SetCursorGrab{on}; });
      apply_change(inv, std::move(change), nothing);
    });
    deferred_command("set_cursor_visible", [](Invocation inv) {
      auto change = change_from(arg<bool>(inv, "value"), [](bool on) { return window_change::SetCursorVisible{on}; });
      apply_change(inv, std::move(change), nothing);
    });
    deferred_command("set_cursor_position", [](Invocation inv) {
      auto change = change_from(arg<PhysicalPosition>(inv, "position"),
                                [](PhysicalPosition p) { return window_change::SetCursorPosition{p}; });
      apply_change(inv, std::move(change), nothing);
    });
    deferred_command("set_ignore_cursor_events", [](Invocation inv) {
      auto change = change_from(arg<bool>(inv, "value"), [](bool on) { return window_change::SetIgnoreCursorEvents{on}; });
      apply_change(inv, std::move(change), nothing);
    });
    deferred_command("request_user_attention", [](Invocation inv) {
      auto change = change_from(arg_optional<UserAttention>(inv, "type"),
                                [](std::optional<UserAttention> k) { return window_change::RequestUserAttention{k}; });
      apply_change(inv, std::move(change), nothing);
    });
    // X11 has no way to keep a window out of screen captures: the flag is read and has no effect.
    deferred_command("set_content_protected", [](Invocation inv) {
      auto window = arg_window(inv);
      auto value = window ? arg<bool>(inv, "value") : Result<bool>(window.error());
      if (!value) return inv.resolver.reject(value.error().message);
      inv.resolver.resolve(nullptr);
    });
  }

  void add_desktop_queries() {
    deferred_command("get_all_windows", [](Invocation inv) {
      Json labels = Json::array();
      for (const auto& w : inv.app().webview_windows()) labels.push_back(w.label());
      inv.resolver.resolve(std::move(labels));
    });
    deferred_command("available_monitors", [](Invocation inv) {
      Json list = Json::array();
      for (const Monitor& m : backend_of(inv).monitors()) list.push_back(monitor_json(m));
      inv.resolver.resolve(std::move(list));
    });
    deferred_command("primary_monitor", [](Invocation inv) { inv.resolver.resolve(monitor_or_null(primary(backend_of(inv).monitors()))); });
    // The monitor that holds the window's centre.
    deferred_command("current_monitor", [](Invocation inv) {
      answer_from_state(inv, [monitors = backend_of(inv).monitors()](const WindowState& s) {
        const PhysicalPosition centre{s.outer_position.x + s.outer_size.width / 2, s.outer_position.y + s.outer_size.height / 2};
        return monitor_or_null(monitor_at(monitors, centre));
      });
    });
    deferred_command("monitor_from_point", [](Invocation inv) {
      auto point = arg<PhysicalPosition>(inv, "position");
      if (!point) return inv.resolver.reject(point.error().message);
      inv.resolver.resolve(monitor_or_null(monitor_at(backend_of(inv).monitors(), *point)));
    });
    deferred_command("cursor_position", [](Invocation inv) {
      auto position = backend_of(inv).cursor_position();
      if (!position) return inv.resolver.reject(position.error().message);
      inv.resolver.resolve(position_json(*position));
    });
  }
};

}  // namespace

std::unique_ptr<Service> make_window_service() { return std::make_unique<WindowService>(); }

}  // namespace fw::core_services

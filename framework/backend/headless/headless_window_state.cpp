// The model of a window's state: what a desktop with an obliging window manager would make of each
// change. Decorations add a title bar above the content; maximized and full-screen windows fill the
// work area or the monitor, within their size limits, and return to their size and place afterwards.
#include <cmath>

#include "framework/backend/headless/headless_backend.hpp"

namespace fw {
namespace {

// Physical pixels added above the content of a decorated window that is not full screen; inner
// position and outer size are derived from it.
constexpr int32_t kTitleBarHeight = 30;
// The maximum used for a dimension that is left out when only the other one is given.
constexpr int32_t kUnlimited = 1 << 30;

// Rounds to the nearest value, with halves away from zero: 100.5 at scale 1 gives 101, and 800 at
// scale 1.25 gives 1000.
int32_t physical(double logical, double scale) { return static_cast<int32_t>(std::lround(logical * scale)); }

std::optional<PhysicalSize> physical_size(const std::optional<double>& w, const std::optional<double>& h,
                                          int32_t fallback, double scale) {
  // With neither dimension there is no limit. With only one, the other takes the fallback:
  // max_width 800 alone gives a maximum of 800 by 1 << 30.
  if (!w && !h) return std::nullopt;
  return PhysicalSize{w ? physical(*w, scale) : fallback, h ? physical(*h, scale) : fallback};
}

int32_t frame_top(const HeadlessBackend::Window& w) {
  // Full-screen windows lose the title bar even when decorated, so their content starts at the
  // outer position.
  const bool framed = w.state.flag(WindowFlag::Decorated) && !w.state.flag(WindowFlag::Fullscreen);
  return framed ? kTitleBarHeight : 0;
}

PhysicalPosition centered(const Monitor& m, PhysicalSize outer) {
  // Integer halving of the spare work area. An 800 x 630 outer size on the default 1920 x 1040
  // work area at 0,0 lands at 560,205. A window larger than the area gets a negative offset.
  return {m.work_position.x + (m.work_size.width - outer.width) / 2,
          m.work_position.y + (m.work_size.height - outer.height) / 2};
}

// Maximized or full screen: the window takes the area, within its limits, and remembers its place.
void fill(HeadlessBackend::Window& w, WindowFlag flag, bool on, PhysicalPosition at, PhysicalSize area) {
  WindowState& s = w.state;
  // Only entering the first of maximized or full screen saves the normal size and place. Going
  // full screen while maximized therefore keeps the values from before maximizing.
  const bool was_filling = s.flag(WindowFlag::Maximized) || s.flag(WindowFlag::Fullscreen);
  if (on && !was_filling) {
    w.normal_size = s.inner_size;
    w.normal_position = s.outer_position;
  }
  s.set(flag, on);
  if (on) {
    s.outer_position = at;
    // frame_top is read after the flag is set, so on the default monitor maximized and decorated
    // gives 1920 x 1010, while full screen subtracts nothing and gives 1920 x 1080. The limits
    // then clamp the result.
    s.inner_size = clamp_size({area.width, area.height - frame_top(w)}, s.min_size, s.max_size);
  } else if (!s.flag(WindowFlag::Maximized) && !s.flag(WindowFlag::Fullscreen)) {
    s.inner_size = w.normal_size;
    s.outer_position = w.normal_position;
  }
}

bool filling(const WindowState& s) { return s.flag(WindowFlag::Maximized) || s.flag(WindowFlag::Fullscreen); }

// Applies one WindowChange to a window, using the monitor chosen for it and the shared cursor
// position, which it may move.
struct Apply {
  HeadlessBackend::Window& w;
  const Monitor& monitor;
  PhysicalPosition& cursor;

  void operator()(const window_change::SetTitle& c) { w.state.title = c.title; }
  void operator()(const window_change::SetFlag& c) {
    WindowState& s = w.state;
    switch (c.flag) {
      case WindowFlag::Maximized:
        fill(w, c.flag, c.on, monitor.work_position, monitor.work_size);
        break;
      case WindowFlag::Fullscreen:
        fill(w, c.flag, c.on, monitor.position, monitor.size);
        break;
      case WindowFlag::Minimized:
        s.set(c.flag, c.on);
        // Minimizing also drops focus, and restoring does not give it back.
        if (c.on) s.set(WindowFlag::Focused, false);
        break;
      default:
        s.set(c.flag, c.on);
    }
  }
  void operator()(const window_change::SetSize& c) {
    if (filling(w.state)) {
      // While maximized or full screen, the clamped size is stored as the size to return to, and
      // the shown size stays as it is.
      w.normal_size = clamp_size(c.size, w.state.min_size, w.state.max_size);
      return;
    }
    w.state.inner_size = clamp_size(c.size, w.state.min_size, w.state.max_size);
  }
  void operator()(const window_change::SetMinSize& c) {
    w.state.min_size = c.size;
    // A new limit clamps the current inner size at once, but normal_size is not clamped here.
    w.state.inner_size = clamp_size(w.state.inner_size, w.state.min_size, w.state.max_size);
  }
  void operator()(const window_change::SetMaxSize& c) {
    w.state.max_size = c.size;
    w.state.inner_size = clamp_size(w.state.inner_size, w.state.min_size, w.state.max_size);
  }
  void operator()(const window_change::SetPosition& c) {
    // Moves are dropped while filling, not deferred, and normal_position stays unchanged.
    if (!filling(w.state)) w.state.outer_position = c.position;
  }
  void operator()(const window_change::Center&) {
    if (filling(w.state)) return;
    // The outer frame, title bar included, is centered on the work area.
    const PhysicalSize outer{w.state.inner_size.width, w.state.inner_size.height + frame_top(w)};
    w.state.outer_position = centered(monitor, outer);
  }
  void operator()(const window_change::SetIcon& c) { w.icon = c.icon; }
  void operator()(const window_change::SetCursorIcon& c) { w.cursor_icon = c.name; }
  void operator()(const window_change::SetCursorGrab& c) { w.cursor_grabbed = c.grab; }
  void operator()(const window_change::SetCursorVisible& c) { w.cursor_visible = c.visible; }
  void operator()(const window_change::SetCursorPosition& c) {
    // The given position is relative to the content, so the outer position and title bar are
    // added: 10,10 in a decorated window at 100,100 puts the cursor at 110,140.
    cursor = {w.state.outer_position.x + c.position.x, w.state.outer_position.y + frame_top(w) + c.position.y};
  }
  void operator()(const window_change::SetIgnoreCursorEvents& c) { w.ignores_cursor_events = c.ignore; }
  void operator()(const window_change::RequestUserAttention& c) { w.attention = c.kind; }
  // Dragging changes no state in the model.
  void operator()(const window_change::StartDragging&) {}
};

// Gives each change its kind name, which change_window passes to change for the record.
struct ChangeName {
  std::string operator()(const window_change::SetTitle&) const { return "set-title"; }
  std::string operator()(const window_change::SetFlag&) const { return "set-flag"; }
  std::string operator()(const window_change::SetSize&) const { return "set-size"; }
  std::string operator()(const window_change::SetMinSize&) const { return "set-min-size"; }
  std::string operator()(const window_change::SetMaxSize&) const { return "set-max-size"; }
  std::string operator()(const window_change::SetPosition&) const { return "set-position"; }
  std::string operator()(const window_change::Center&) const { return "center"; }
  std::string operator()(const window_change::SetIcon&) const { return "set-icon"; }
  std::string operator()(const window_change::SetCursorIcon&) const { return "set-cursor-icon"; }
  std::string operator()(const window_change::SetCursorGrab&) const { return "set-cursor-grab"; }
  std::string operator()(const window_change::SetCursorVisible&) const { return "set-cursor-visible"; }
  std::string operator()(const window_change::SetCursorPosition&) const { return "set-cursor-position"; }
  std::string operator()(const window_change::SetIgnoreCursorEvents&) const { return "set-ignore-cursor-events"; }
  std::string operator()(const window_change::RequestUserAttention&) const { return "request-user-attention"; }
  std::string operator()(const window_change::StartDragging&) const { return "start-dragging"; }
};

}  // namespace

// The work area has the same origin but is 40 pixels shorter than the monitor, so maximized and
// full-screen sizes differ.
Monitor headless_monitor() {
  return Monitor{.name = "headless-0",
                 .position = {0, 0},
                 .size = {1920, 1080},
                 .work_position = {0, 0},
                 .work_size = {1920, 1040},
                 .scale_factor = 1,
                 .primary = true};
}

HeadlessBackend::Window initial_window(const WindowEntry& entry, const Monitor& monitor) {
  // The entry's logical sizes and positions are converted with the monitor's scale: a width of 800
  // at scale 2 gives 1600.
  const double scale = monitor.scale_factor;
  HeadlessBackend::Window w;
  w.entry = entry;
  w.visible = entry.visible;
  WindowState& s = w.state;
  s.title = entry.title;
  s.scale_factor = scale;
  s.theme = entry.theme.value_or(Theme::Light);
  // A missing minimum dimension becomes 0, and a missing maximum dimension becomes kUnlimited.
  s.min_size = physical_size(entry.min_width, entry.min_height, 0, scale);
  s.max_size = physical_size(entry.max_width, entry.max_height, kUnlimited, scale);
  // The requested size is clamped to the limits before anything else is derived from it.
  s.inner_size = clamp_size({physical(entry.width, scale), physical(entry.height, scale)}, s.min_size, s.max_size);
  // Enabled always starts true. Focused is set only when the window starts visible and both asks
  // for focus and accepts it.
  const std::pair<WindowFlag, bool> flags[] = {
      {WindowFlag::Resizable, entry.resizable},     {WindowFlag::Maximizable, entry.maximizable},
      {WindowFlag::Minimizable, entry.minimizable}, {WindowFlag::Closable, entry.closable},
      {WindowFlag::Decorated, entry.decorations},   {WindowFlag::AlwaysOnTop, entry.always_on_top},
      {WindowFlag::SkipTaskbar, entry.skip_taskbar}, {WindowFlag::Enabled, true},
      {WindowFlag::Focused, entry.visible && entry.focus && entry.focusable},
  };
  for (auto [flag, on] : flags) s.set(flag, on);
  // A position needs both x and y; with only one of them, the default position stays.
  if (entry.x && entry.y) s.outer_position = {physical(*entry.x, scale), physical(*entry.y, scale)};
  // Centering overrides an explicit position.
  if (entry.center) s.outer_position = centered(monitor, {s.inner_size.width, s.inner_size.height + frame_top(w)});
  // Windows that start neither maximized nor full screen need the normal values too. fill would
  // save the same values only when it runs.
  w.normal_size = s.inner_size;
  w.normal_position = s.outer_position;
  if (entry.maximized) fill(w, WindowFlag::Maximized, true, monitor.work_position, monitor.work_size);
  // With both flags set, full screen comes last and decides the first size and place. The saved
  // normal values are still the ones from before maximizing.
  if (entry.fullscreen) fill(w, WindowFlag::Fullscreen, true, monitor.position, monitor.size);
  return w;
}

Result<WindowState> HeadlessBackend::window_state(WindowId id) {
  // The lock guards windows_, which is inspected from other threads.
  std::lock_guard g(m_);
  Window* w = find(id);
  if (!w) return error("window not found");
  WindowState s = w->state;
  // Derived fields are computed on each call. A decorated window at 100,100 with an 800 x 600
  // inner size has its inner position at 100,130 and an outer size of 800 x 630.
  const int32_t top = frame_top(*w);
  s.set(WindowFlag::Visible, w->visible);
  s.inner_position = {s.outer_position.x, s.outer_position.y + top};
  s.outer_size = {s.inner_size.width, s.inner_size.height + top};
  // The webview fills the whole content area.
  s.webview_position = {0, 0};
  s.webview_size = s.inner_size;
  return s;
}

void HeadlessBackend::change_window(WindowId id, const WindowChange& change, StateDone done) {
  auto applied = this->change(id, std::visit(ChangeName{}, change), [&](Window& w) {
    // Changes measure against the first monitor, or the default one when the list is empty.
    std::visit(Apply{w, monitors_.empty() ? headless_monitor() : monitors_.front(), cursor_}, change);
  });
  // When change fails, done gets its error and no state is read.
  if (!applied) return done(applied.error());
  // done gets the state as it is after the change, derived fields included.
  done(window_state(id));
}

std::vector<Monitor> HeadlessBackend::monitors() {
  std::lock_guard g(m_);
  return monitors_;
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
  // The lock lets monitors() callers on other threads see the whole list. An empty list makes
  // changes use the default monitor.
  std::lock_guard g(m_);
  monitors_ = std::move(monitors);
}

Result<PhysicalPosition> HeadlessBackend::cursor_position() {
  std::lock_guard g(m_);
  // Returns the value that SetCursorPosition changes write.
  return cursor_;
}

void HeadlessBackend::print(WindowId id, std::function<void(Status)> done) {
  // The count goes up at once. The outcome, success or error, is kept for the posted callback.
  auto printed = change(id, "print", [](Window& w) { ++w.prints; });
  // A print job finishes after the call that started it, as on a desktop.
  if (!post([done = std::move(done), printed] { done(printed); })) done(error("the event loop has ended"));
}

}  // namespace fw

// A GTK window's state as one value in physical pixels, and the changes a page may ask of it. What
// the window manager decides (place, size, stacking, maximized and so on) is read back from X11
// once it has answered, so a change answers with what the window really is afterwards.
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/backend/gtk/entry_keys.hpp"
#include "framework/backend/gtk/gtk_backend.hpp"
#include "framework/base/panic.hpp"
#include "framework/base/stdio.hpp"

namespace fw::gtk {
namespace {

// How often and how long a change waits for the window manager.
constexpr guint kSettleTickMs = 25;
// At 25 ms a tick, 24 ticks give the window manager at most 600 ms before a change is answered
// with the state as it then stands.
constexpr int kSettleTicks = 24;

// Every conversion between GTK's logical units and the physical pixels of WindowState in this file
// uses this one integer scale of the toplevel.
int scale_of(const NativeWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

int32_t to_physical(int logical, int scale) { return static_cast<int32_t>(logical * scale); }
// Rounds up, so converting back never gives less than was asked: physical 301 at scale 2 gives
// 150.5, so 151 logical, which is 302 physical again.
int to_logical(int32_t physical, int scale) { return static_cast<int>(std::ceil(double(physical) / scale)); }

// Multiplies each side by the scale: 800 by 600 logical at scale 2 gives 1600 by 1200 physical.
PhysicalSize physical_size(int width, int height, int scale) { return {to_physical(width, scale), to_physical(height, scale)}; }
PhysicalPosition physical_position(int x, int y, int scale) { return {to_physical(x, scale), to_physical(y, scale)}; }

// The theme counts as dark if the application-level dark preference is set, or if the theme's name
// ends in "-dark"; any other case, including a missing name, gives Light.
Theme desktop_theme(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  const bool dark_name = theme_name && g_str_has_suffix(theme_name, "-dark");
  // g_object_get hands out its own copy of the string, so it is freed here, after the suffix test
  // and before the result is built.
  g_free(theme_name);
  return prefer_dark || dark_name ? Theme::Dark : Theme::Light;
}

// The hints and mask are built afresh on each call from the stored physical limits, so a limit now
// absent simply leaves its bit out of the mask.
void apply_size_hints(NativeWindow& w) {
  const int scale = scale_of(w);
  GdkGeometry hints{};
  int mask = 0;
  if (w.min_size) {
    hints.min_width = to_logical(w.min_size->width, scale);
    hints.min_height = to_logical(w.min_size->height, scale);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (w.max_size) {
    hints.max_width = to_logical(w.max_size->width, scale);
    hints.max_height = to_logical(w.max_size->height, scale);
    mask |= GDK_HINT_MAX_SIZE;
  }
  // With no geometry widget given, the hints apply to the window as a whole.
  gtk_window_set_geometry_hints(w.window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

// The title-bar buttons the window manager offers (Motif hints on X11).
void apply_functions(NativeWindow& w) {
  // The GdkWindow exists only once the toplevel is realized.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (!gdk) return;  // applied when the window is realized
  // Moving is always offered; each other button follows its flag. A resizable, closable window
  // that is minimizable but not maximizable gets MOVE, RESIZE, MINIMIZE and CLOSE.
  int functions = GDK_FUNC_MOVE;
  if (gtk_window_get_resizable(w.window)) functions |= GDK_FUNC_RESIZE;
  if (w.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (w.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (gtk_window_get_deletable(w.window)) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

// Until a button is taken away, the window manager's own choice stands.
void on_realize(GtkWidget*, gpointer data) {
  catch_at_edge([&] {
    NativeWindow& w = *static_cast<NativeWindow*>(data);
    // The NativeWindow pointer given at connection must still be valid when the window is
    // realized.
    if (!w.maximizable || !w.minimizable) apply_functions(w);
  });
}

// Null when the display has no default seat; callers turn that into an error.
GdkDevice* pointer_of(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

constexpr std::string_view kDragWithoutButton = "a window is dragged only while a mouse button is held";

// The lowest-numbered mouse button held down now, if any.
std::optional<int> held_button(GdkWindow* gdk, GdkDevice* pointer) {
  // Buttons 1 to 3 are tested in that order and the result is 1-based, as
  // gtk_window_begin_move_drag expects: with buttons 1 and 3 both held, the answer is 1.
  GdkModifierType state{};
  // Only the modifier state is wanted here, so the position outputs are left null.
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &state);
  constexpr GdkModifierType buttons[] = {GDK_BUTTON1_MASK, GDK_BUTTON2_MASK, GDK_BUTTON3_MASK};
  for (size_t i = 0; i < std::size(buttons); ++i)
    if (state & buttons[i]) return static_cast<int>(i + 1);
  return std::nullopt;
}

// GDK does not follow the window manager's "above" state, so it is read from the window's
// _NET_WM_STATE property, which the window manager keeps.
bool kept_above(GdkWindow* gdk) {
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  // FALSE keeps the property in place; if it cannot be read, the window counts as not kept above.
  if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"), gdk_atom_intern_static_string("ATOM"), 0,
                        1024, FALSE, &type, &format, &length, &data))
    return false;
  const GdkAtom above = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
  const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
  bool found = false;
  // The length comes in bytes, so dividing by sizeof(GdkAtom) gives the number of atoms to scan.
  for (size_t i = 0; i < size_t(length) / sizeof(GdkAtom); ++i) found = found || atoms[i] == above;
  g_free(data);
  return found;
}

void set_view_cursor(NativeWindow& w, const char* name) {
  // The cursor goes on the webview's own GdkWindow, not the toplevel's, so it governs the pointer
  // over the page.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.view));
  if (!gdk) return;
  // For a name the cursor theme lacks, this gives null, and the default cursor returns.
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(GTK_WIDGET(w.view)), name);
  gdk_window_set_cursor(gdk, cursor);  // null restores the default
  // The GdkWindow keeps its own reference, so ours is dropped once it is set.
  if (cursor) g_object_unref(cursor);
}

// Minimized, Maximized, Fullscreen, AlwaysOnTop and Decorated are only requests here; their
// outcome is read back later. Visible, Focused and Enabled always fail.
Status set_flag(NativeWindow& w, WindowFlag flag, bool on) {
  GtkWindow* win = w.window;
  switch (flag) {
    case WindowFlag::Minimized:
      on ? gtk_window_iconify(win) : gtk_window_deiconify(win);
      break;
    case WindowFlag::Maximized:
      on ? gtk_window_maximize(win) : gtk_window_unmaximize(win);
      break;
    case WindowFlag::Fullscreen:
      on ? gtk_window_fullscreen(win) : gtk_window_unfullscreen(win);
      break;
    case WindowFlag::Resizable:
      // apply_functions reads resizability back from GTK, so the GTK setting must come first.
      gtk_window_set_resizable(win, on);
      apply_functions(w);
      break;
    case WindowFlag::Maximizable:
      // Maximizable and Minimizable live only in NativeWindow; apply_functions rebuilds all the
      // Motif functions from them and from GTK's resizable and deletable settings.
      w.maximizable = on;
      apply_functions(w);
      break;
    case WindowFlag::Minimizable:
      w.minimizable = on;
      apply_functions(w);
      break;
    case WindowFlag::Closable:
      gtk_window_set_deletable(win, on);
      apply_functions(w);
      break;
    case WindowFlag::Decorated:
      gtk_window_set_decorated(win, on);
      break;
    case WindowFlag::AlwaysOnTop:
      gtk_window_set_keep_above(win, on);
      break;
    case WindowFlag::SkipTaskbar:
      gtk_window_set_skip_taskbar_hint(win, on);
      break;
    case WindowFlag::Visible:
    case WindowFlag::Focused:
    case WindowFlag::Enabled:
      return error("this window state cannot be set directly");
  }
  return {};
}

// The visitor that change_window runs over a WindowChange: each alternative applies one change and
// reports only whether the request could be made, not what the window became.
struct Apply {
  NativeWindow& w;

  Status operator()(const window_change::SetTitle& c) {
    gtk_window_set_title(w.window, c.title.c_str());
    return {};
  }
  Status operator()(const window_change::SetFlag& c) { return set_flag(w, c.flag, c.on); }
  Status operator()(const window_change::SetSize& c) {
    // The request passes through clamp_size with the stored limits before it is converted: a
    // physical width of 1601 at scale 2 asks GTK for 801.
    const PhysicalSize size = clamp_size(c.size, w.min_size, w.max_size);
    const int scale = scale_of(w);
    gtk_window_resize(w.window, to_logical(size.width, scale), to_logical(size.height, scale));
    return {};
  }
  Status operator()(const window_change::SetMinSize& c) {
    // The stored limit also bounds later SetSize requests, and the hints are rewritten from both
    // limits.
    w.min_size = c.size;
    apply_size_hints(w);
    return {};
  }
  Status operator()(const window_change::SetMaxSize& c) {
    w.max_size = c.size;
    apply_size_hints(w);
    return {};
  }
  Status operator()(const window_change::SetPosition& c) {
    // The default gravity places the frame's top-left corner: the outer position.
    const int scale = scale_of(w);
    // Rounded up like sizes: physical x 101 at scale 2 moves the frame to logical 51.
    gtk_window_move(w.window, to_logical(c.position.x, scale), to_logical(c.position.y, scale));
    return {};
  }
  Status operator()(const window_change::Center&) {
    GtkWidget* widget = GTK_WIDGET(w.window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    // The monitor is the one holding the window once it is realized, else the primary one, else
    // the first; with none of these the change fails.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return error("no monitor to center the window on");
    GdkRectangle area{}, frame{};
    gdk_monitor_get_workarea(monitor, &area);
    if (gdk) {
      // Frame extents include the decorations; an unrealized window has only its content size, so
      // it is centred on that.
      gdk_window_get_frame_extents(gdk, &frame);
    } else {
      gtk_window_get_size(w.window, &frame.width, &frame.height);
    }
    // Work area and frame are both logical: a work area at x 0 and 1920 wide with an 800-wide
    // frame puts the window at x 560.
    gtk_window_move(w.window, area.x + (area.width - frame.width) / 2, area.y + (area.height - frame.height) / 2);
    return {};
  }
  Status operator()(const window_change::SetIcon& c) {
    // Four bytes a pixel are needed, counted in size_t: a 16 by 16 icon needs at least 1024 bytes.
    if (!c.icon.rgba || c.icon.rgba->size() < size_t{c.icon.width} * c.icon.height * 4) return error("the icon has too few pixels");
    GdkPixbuf* icon = icon_pixbuf(RgbaIcon{.rgba = *c.icon.rgba, .width = c.icon.width, .height = c.icon.height});
    if (!icon) return error("cannot make a picture of the icon");
    // The pixels are borrowed: the window keeps a copy of its own.
    GdkPixbuf* copy = gdk_pixbuf_copy(icon);
    g_object_unref(icon);
    if (!copy) return error("cannot make a picture of the icon");
    gtk_window_set_icon(w.window, copy);
    g_object_unref(copy);
    return {};
  }
  // The page's own CSS cursor takes over again when the pointer next moves over it.
  Status operator()(const window_change::SetCursorIcon& c) {
    set_view_cursor(w, c.name.c_str());
    return {};
  }
  Status operator()(const window_change::SetCursorVisible& c) {
    // The cursor named "none" hides the pointer, and "default" shows it again.
    set_view_cursor(w, c.visible ? "default" : "none");
    return {};
  }
  Status operator()(const window_change::SetCursorGrab& c) {
    GtkWidget* widget = GTK_WIDGET(w.window);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    if (!seat) return error("the display has no pointer");
    if (!c.grab) {
      // Releasing the seat's grab does not depend on which window took it.
      gdk_seat_ungrab(seat);
      return {};
    }
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // GDK can grab only a window that is realized and shown.
    if (!gdk || !gtk_widget_get_visible(widget)) return error("a hidden window cannot grab the cursor");
    const GdkGrabStatus status =
        gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr, nullptr, nullptr);
    if (status != GDK_GRAB_SUCCESS) return error("the cursor could not be grabbed (status " + std::to_string(status) + ")");
    return {};
  }
  Status operator()(const window_change::SetCursorPosition& c) {
    GtkWidget* widget = GTK_WIDGET(w.window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkDevice* pointer = pointer_of(widget);
    if (!gdk || !pointer) return error("the window is not on the screen");
    const int scale = scale_of(w);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    // The position is taken from the window's origin on the screen: origin 100,50 plus physical
    // 40,20 at scale 2 warps to 120,60.
    gdk_device_warp(pointer, gtk_widget_get_screen(widget), x + to_logical(c.position.x, scale),
                    y + to_logical(c.position.y, scale));
    return {};
  }
  Status operator()(const window_change::SetIgnoreCursorEvents& c) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    if (!gdk) return error("the window is not on the screen");
    if (!c.ignore) {
      // A null region removes the input shape, so the whole window takes input again.
      gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
      return {};
    }
    cairo_region_t* empty = cairo_region_create();
    // An empty input shape lets every pointer event pass through to what lies below.
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
    return {};
  }
  // X11 knows one urgency hint, whatever the kind of attention asked for.
  Status operator()(const window_change::RequestUserAttention& c) {
    // Any kind of attention sets the hint; none clears it.
    gtk_window_set_urgency_hint(w.window, c.kind.has_value());
    return {};
  }
  // The window manager ends a move when the button that began it comes up: begun without a held
  // button, the move would never end and keep the keyboard to itself until Escape.
  Status operator()(const window_change::StartDragging&) {
    GtkWidget* widget = GTK_WIDGET(w.window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkDevice* pointer = pointer_of(widget);
    if (!gdk || !pointer || !gtk_widget_get_visible(widget)) return error("the window is not on the screen");
    const std::optional<int> button = held_button(gdk, pointer);
    if (!button) return error(std::string(kDragWithoutButton));
    int x = 0, y = 0;
    // The drag starts from the pointer's root coordinates, in logical units as GDK gives them.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w.window, *button, x, y, GDK_CURRENT_TIME);
    return {};
  }
};

// Changes the window manager carries out, and may refuse, some time after the request.
bool waits_for_window_manager(const WindowChange& change) {
  // Only the changes listed here go through settle; the others are read straight back from GTK's
  // own settings.
  if (const auto* flag = std::get_if<window_change::SetFlag>(&change)) {
    switch (flag->flag) {
      case WindowFlag::Minimized:
      case WindowFlag::Maximized:
      case WindowFlag::Fullscreen:
      case WindowFlag::AlwaysOnTop:
      case WindowFlag::Decorated:
        return true;
      default:
        return false;
    }
  }
  return std::holds_alternative<window_change::SetSize>(change) || std::holds_alternative<window_change::SetPosition>(change) ||
         std::holds_alternative<window_change::Center>(change) || std::holds_alternative<window_change::SetMinSize>(change) ||
         std::holds_alternative<window_change::SetMaxSize>(change);
}

// Waits until the window's state has moved and then held still for a tick, or until the window
// manager has had its time; then answers with the state as it is.
struct Settle {
  // Settle is owned by its GLib timeout source and freed by the source's destroy function.
  GtkBackend* backend;
  WindowId id;
  Backend::StateDone done;
  std::optional<WindowState> before, last;
  int ticks = 0;

  // Before B: the first tick sees X and stores it in last; the second sees X again, which moved
  // from B and held still, so it answers after about 50 ms. A refused change never moves, so it is
  // answered on the 24th tick with the unchanged state.
  bool tick() {
    auto now = backend->window_state(id);
    const bool moved = now && before && *now != *before;
    const bool still = now && last && *now == *last;
    if (!now || (moved && still) || ++ticks >= kSettleTicks) {
      done(std::move(now));
      return false;
    }
    if (now) last = *now;
    return true;
  }
};

void settle(GtkBackend* backend, WindowId id, WindowState before, Backend::StateDone done) {
  // Before is kept from the moment ahead of the change, so settle can tell whether the window
  // manager has acted at all.
  auto* s = new Settle{backend, id, std::move(done), std::move(before), std::nullopt};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kSettleTickMs,
      [](gpointer data) -> gboolean {
        // again starts false, so a tick that does not return a value ends the source, and with it
        // the Settle.
        bool again = false;
        catch_at_edge([&] { again = static_cast<Settle*>(data)->tick(); });
        return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      s, [](gpointer data) { delete static_cast<Settle*>(data); });
}

// Print jobs: a PDF file without a dialog when the environment names one (tests, unattended
// runs), else the desktop's print dialog.
struct PrintJob {
  // On failure WebKit emits failed and then finished; answered makes sure done runs once, with the
  // error.
  std::function<void(Status)> done;
  bool answered = false;
  void answer(Status s) {
    if (std::exchange(answered, true)) return;
    done(std::move(s));
  }
};

void on_print_failed(WebKitPrintOperation*, GError* err, gpointer data) {
  catch_at_edge([&] {
    static_cast<PrintJob*>(data)->answer(error(std::string("printing failed: ") + (err ? err->message : "unknown error")));
  });
}

void on_print_finished(WebKitPrintOperation* op, gpointer data) {
  catch_at_edge([&] {
    auto* job = static_cast<PrintJob*>(data);
    job->answer({});
    // The job dies on finished, the last signal, and the operation's reference from print is
    // dropped with it.
    delete job;
  });
  g_object_unref(op);
}

// Ends a job that WebKit will not finish.
void abandon(WebKitPrintOperation* op, PrintJob* job, Status outcome) {
  // Handlers are disconnected first so that no later signal reaches the job once it is deleted.
  g_signal_handlers_disconnect_by_data(op, job);
  job->answer(std::move(outcome));
  delete job;
  g_object_unref(op);
}

GtkPrintSettings* pdf_settings(const char* path) {
  GError* err = nullptr;
  // g_filename_to_uri takes only an absolute path; a relative one fails here.
  gchar* uri = g_filename_to_uri(path, nullptr, &err);
  if (!uri) {
    err_line(std::string("cannot print to ") + path + ": " + (err ? err->message : "not an absolute path"));
    if (err) g_error_free(err);
    return nullptr;
  }
  GtkPrintSettings* settings = gtk_print_settings_new();
  // Prints to a file in PDF format at the given URI; the caller owns the settings returned.
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  return settings;
}

}  // namespace

void init_window_state(NativeWindow& w, const WindowEntry& entry) {
  const int scale = scale_of(w);
  // Limits arrive as logical doubles and are rounded to physical: a min_width of 300.4 at scale 2
  // with no min_height gives 601 by 0.
  auto limit = [scale](const std::optional<double>& a, const std::optional<double>& b, int fallback) -> std::optional<PhysicalSize> {
    if (!a && !b) return std::nullopt;
    return PhysicalSize{a ? static_cast<int32_t>(std::lround(*a * scale)) : fallback,
                        b ? static_cast<int32_t>(std::lround(*b * scale)) : fallback};
  };
  w.min_size = limit(entry.min_width, entry.min_height, 0);
  // A max with only one side given takes G_MAXINT / 2 for the other, and with neither given there
  // is no max at all.
  w.max_size = limit(entry.max_width, entry.max_height, G_MAXINT / 2);
  w.maximizable = entry.maximizable;
  w.minimizable = entry.minimizable;
  // The realize handler keeps a pointer to this NativeWindow.
  g_signal_connect(w.window, "realize", G_CALLBACK(on_realize), &w);
}

Result<WindowState> GtkBackend::window_state(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return error("window not found");
  GtkWidget* widget = GTK_WIDGET(w->window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const int scale = scale_of(*w);
  WindowState s;
  // A window without a title reports an empty string.
  s.title = gtk_window_get_title(w->window) ? gtk_window_get_title(w->window) : "";
  s.scale_factor = scale;
  s.theme = desktop_theme(widget);
  s.min_size = w->min_size;
  s.max_size = w->max_size;

  int width = 0, height = 0;
  gtk_window_get_size(w->window, &width, &height);
  s.inner_size = physical_size(width, height, scale);
  int x = 0, y = 0;
  gtk_window_get_position(w->window, &x, &y);
  // Until the window is mapped, its outer and inner position and size are all taken as GTK's own,
  // in logical units scaled up.
  s.outer_position = s.inner_position = physical_position(x, y, scale);
  s.outer_size = s.inner_size;
  const GdkWindowState wm = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  if (gdk && gtk_widget_get_mapped(widget)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    // Once mapped, the frame gives the outer rectangle with decorations, and the origin gives
    // where the content starts.
    s.outer_position = physical_position(frame.x, frame.y, scale);
    s.outer_size = physical_size(frame.width, frame.height, scale);
    gdk_window_get_origin(gdk, &x, &y);
    s.inner_position = physical_position(x, y, scale);
  }
  GtkAllocation view{};
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &view);
  // Negative parts of the webview's allocation are clamped to zero.
  s.webview_position = physical_position(std::max(view.x, 0), std::max(view.y, 0), scale);
  s.webview_size = physical_size(std::max(view.width, 0), std::max(view.height, 0), scale);

  // Minimized and fullscreen come from the GdkWindow's state, which reads as none before realize;
  // maximized is asked of GTK.
  const bool mapped = gtk_widget_get_mapped(widget);
  const std::pair<WindowFlag, bool> flags[] = {
      {WindowFlag::Visible, gtk_widget_get_visible(widget) != 0},
      {WindowFlag::Focused, gtk_window_is_active(w->window) != 0},
      {WindowFlag::Minimized, (wm & GDK_WINDOW_STATE_ICONIFIED) != 0},
      {WindowFlag::Maximized, gtk_window_is_maximized(w->window) != 0},
      {WindowFlag::Fullscreen, (wm & GDK_WINDOW_STATE_FULLSCREEN) != 0},
      {WindowFlag::Resizable, gtk_window_get_resizable(w->window) != 0},
      {WindowFlag::Maximizable, w->maximizable},
      {WindowFlag::Minimizable, w->minimizable},
      {WindowFlag::Closable, gtk_window_get_deletable(w->window) != 0},
      {WindowFlag::Decorated, gtk_window_get_decorated(w->window) != 0},
      // Only the window manager knows, once the window is on screen.
      {WindowFlag::AlwaysOnTop, mapped && kept_above(gdk)},
      {WindowFlag::SkipTaskbar, gtk_window_get_skip_taskbar_hint(w->window) != 0},
      {WindowFlag::Enabled, gtk_widget_get_sensitive(widget) != 0},
  };
  for (auto [flag, on] : flags) s.set(flag, on);
  return s;
}

void GtkBackend::change_window(WindowId id, const WindowChange& change, StateDone done) {
  NativeWindow* w = find(id);
  if (!w) return done(error("window not found"));
  // The state is read before applying, so settle can compare against it.
  auto before = window_state(id);
  if (auto s = std::visit(Apply{*w}, change); !s) return done(s.error());
  const bool on_screen = gtk_widget_get_mapped(GTK_WIDGET(w->window));
  // A window not on screen, a state that could not be read, or a change GTK handles alone is
  // answered at once.
  if (!before || !on_screen || !waits_for_window_manager(change)) return done(window_state(id));
  settle(this, id, std::move(before).value(), std::move(done));
}

std::vector<Monitor> GtkBackend::monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    const int scale = gdk_monitor_get_scale_factor(m);
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &work);
    const char* model = gdk_monitor_get_model(m);
    // A monitor without a model name is called "monitor-" plus its index, so the first becomes
    // monitor-0.
    out.push_back(Monitor{.name = model ? model : "monitor-" + std::to_string(i),
                          .position = physical_position(geometry.x, geometry.y, scale),
                          .size = physical_size(geometry.width, geometry.height, scale),
                          .work_position = physical_position(work.x, work.y, scale),
                          .work_size = physical_size(work.width, work.height, scale),
                          .scale_factor = double(scale),
                          .primary = gdk_monitor_is_primary(m) != 0});
  }
  return out;
}

Result<PhysicalPosition> GtkBackend::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return error("the display has no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The scale is that of the monitor under the pointer, else 1: logical 500,300 on a scale-2
  // monitor gives 1000,600.
  return physical_position(x, y, monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
}

void GtkBackend::print(WindowId id, std::function<void(Status)> done) {
  NativeWindow* w = find(id);
  if (!w) return done(error("window not found"));
  // The operation and the job belong to this call until finished or abandon releases them.
  WebKitPrintOperation* op = webkit_print_operation_new(w->view);
  auto* job = new PrintJob{std::move(done)};
  g_signal_connect(op, "failed", G_CALLBACK(on_print_failed), job);
  g_signal_connect(op, "finished", G_CALLBACK(on_print_finished), job);
  const char* pdf = std::getenv("SELVARIN_PRINT_TO_PDF");
  // An empty variable counts as unset and brings up the dialog instead.
  if (pdf && *pdf) {
    GtkPrintSettings* settings = pdf_settings(pdf);
    if (!settings) return abandon(op, job, error("cannot print to the file named by SELVARIN_PRINT_TO_PDF"));
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    webkit_print_operation_print(op);
    return;
  }
  // The dialog runs a loop of its own: it starts from a job of the loop, never inside a page call.
  if (!post([this, id, op, job] {
        NativeWindow* parent = find(id);
        // By the time the posted job runs, the window may be gone.
        if (!parent) return abandon(op, job, error("window not found"));
        // A cancelled dialog is not finished by WebKit, so the job is abandoned with an error.
        if (webkit_print_operation_run_dialog(op, parent->window) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
          abandon(op, job, error("printing was cancelled"));
      }))
    abandon(op, job, error("the event loop has ended"));
}

}  // namespace fw::gtk

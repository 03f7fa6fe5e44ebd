#include "framework/backend/gtk/entry_keys.hpp"

#include <algorithm>
#include <cmath>

namespace fw::gtk {
namespace {

int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

void apply_size_limits(GtkWindow* window, const WindowEntry& entry) {
  GdkGeometry hints{};
  int mask = 0;
  if (entry.min_width || entry.min_height) {
    hints.min_width = pixels(entry.min_width.value_or(0));
    hints.min_height = pixels(entry.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (entry.max_width || entry.max_height) {
    hints.max_width = entry.max_width ? pixels(*entry.max_width) : G_MAXINT;
    hints.max_height = entry.max_height ? pixels(*entry.max_height) : G_MAXINT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

// Shrinks the initial size to the primary monitor's work area less the margin.
void apply_prevent_overflow(GtkWindow* window, const WindowEntry& entry) {
  if (!entry.prevent_overflow) return;
  LogicalSize margin;
  if (const bool* flag = std::get_if<bool>(&*entry.prevent_overflow)) {
    if (!*flag) return;
  } else {
    margin = std::get<LogicalSize>(*entry.prevent_overflow);
  }
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int width = std::min(pixels(entry.width), area.width - pixels(margin.width));
  const int height = std::min(pixels(entry.height), area.height - pixels(margin.height));
  gtk_window_set_default_size(window, std::max(width, 1), std::max(height, 1));
}

void apply_transparency(GtkWindow* window) {
  GdkScreen* screen = gtk_window_get_screen(window);
  GdkVisual* visual = screen ? gdk_screen_get_rgba_visual(screen) : nullptr;
  if (!visual) return;  // no compositing screen: the window stays opaque
  gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
}

}  // namespace

void apply_window_keys(GtkWindow* window, const WindowEntry& entry, GtkWindow* parent) {
  gtk_window_set_title(window, entry.title.c_str());
  gtk_window_set_default_size(window, pixels(entry.width), pixels(entry.height));
  apply_size_limits(window, entry);
  apply_prevent_overflow(window, entry);
  if (entry.x && entry.y) gtk_window_move(window, pixels(*entry.x), pixels(*entry.y));
  if (entry.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, entry.resizable);
  // "maximizable", "minimizable": GTK 3 leaves the title-bar buttons to the window manager; the
  // size limits above already keep a maximized window at its maximum size.
  gtk_window_set_deletable(window, entry.closable);
  gtk_window_set_decorated(window, entry.decorations);
  gtk_window_set_focus_on_map(window, entry.focus);
  gtk_window_set_accept_focus(window, entry.focusable);
  if (entry.transparent) apply_transparency(window);
  if (entry.fullscreen) gtk_window_fullscreen(window);
  if (entry.maximized) gtk_window_maximize(window);
  gtk_window_set_keep_above(window, entry.always_on_top);
  gtk_window_set_keep_below(window, entry.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, entry.skip_taskbar);
  if (entry.visible_on_all_workspaces) gtk_window_stick(window);
  if (parent) gtk_window_set_transient_for(window, parent);
  // "shadow", "windowEffects": drawn by the compositor or window manager, which GTK 3 cannot ask.
  // "contentProtected": X11 has no way to keep a window out of screen captures.
  // "theme": GTK 3 chooses light or dark for the whole process, not per window.
  // "windowClassname": the X11 class is set once per program, before the first window.
  // "backgroundColor": painted by the webview, see apply_webview_keys.
  // "hiddenTitle", "titleBarStyle", "trafficLightPosition", "tabbingIdentifier", "acceptFirstMouse":
  // Apple window concepts with no X11 counterpart.
}

void apply_webview_keys(WebKitWebView* view, const WindowEntry& entry) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (entry.user_agent) webkit_settings_set_user_agent(settings, entry.user_agent->c_str());
  webkit_settings_set_enable_javascript(settings, !entry.javascript_disabled);
  // "devtools": this build offers no developer tools, whatever the entry says.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (entry.background_color) {
    const Color& c = *entry.background_color;
    const GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  } else if (entry.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  if (!entry.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view));
  // "zoomHotkeysEnabled": WebKitGTK binds no zoom keys, so there is nothing to switch off.
  // "browserExtensionsEnabled", "additionalBrowserArgs", "scrollBarStyle": WebKitGTK has no
  // extensions, no engine command line and one scrollbar style.
  // "backgroundThrottling": WebKitGTK throttles hidden pages by its own policy.
  // "useHttpsScheme": WebKitGTK cannot serve https addresses itself, so the application protocol
  // keeps its own scheme.
  // "allowLinkPreview", "disableInputAccessoryView", "dataStoreIdentifier": Apple platforms only.
  // "userAgent" above; "dataDirectory", "incognito" and "proxyUrl" choose the web context.
}

GdkPixbuf* icon_pixbuf(const RgbaIcon& icon) {
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace fw::gtk

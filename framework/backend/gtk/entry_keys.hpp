#pragma once
// What a window entry's keys become on a GTK window and a WebKit webview.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app/app_context.hpp"
#include "framework/app/window_entry.hpp"

namespace fw::gtk {

// Everything but showing: the caller shows the window once its webview is in place.
void apply_window_keys(GtkWindow* window, const WindowEntry& entry, GtkWindow* parent);
void apply_webview_keys(WebKitWebView* view, const WindowEntry& entry);
// A new reference to a picture of the icon; the pixels are borrowed, they live as long as the process.
GdkPixbuf* icon_pixbuf(const RgbaIcon& icon);

}  // namespace fw::gtk

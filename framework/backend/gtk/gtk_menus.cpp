/*
 * Builds GTK menu bars and pop-up menus from the framework's MenuModel for each window, and
 * reports picked items through a posted job. GtkMenus keeps a Shown record per window: its bar,
 * the bar's accelerator group, the box that holds bar and webview, and any pop-up. window_created
 * and forget must bracket each window's life. set_app_menu reaches every window without a bar of
 * its own. MenuBuilder turns items into widgets and gives each leaf an ItemData, so
 * on_item_activate can call picked; picked posts the predefined action and the handler call to run
 * later from the loop's queue.
 */
#include "framework/backend/gtk/gtk_menus.hpp"

#include <webkit2/webkit2.h>

#include "framework/backend/gtk/gtk_backend.hpp"
#include "framework/backend/gtk/key_codes.hpp"
#include "framework/base/panic.hpp"

namespace fw::gtk {
namespace {

constexpr int kIconSize = 16;
constexpr std::string_view kNotShown = "a menu pops up only in a window that is shown";

// What an item's signal handler needs; owned by the item's widget.
struct ItemData {
  GtkMenus* menus;
  WindowId window;
  // A copy without its children, so a leaf does not carry the subtree it belongs to.
  MenuItem item;  // without its children
};

// "&File" marks F as the mnemonic and "&&" is a plain "&"; GTK writes these "_File" and "&", and a
// plain "_" as "__".
std::string mnemonic_text(std::string_view text) {
  std::string out;
  // For example, "&Save && Exit_1" becomes "_Save & Exit__1"; a single "&" at the very end also
  // becomes "_".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += "__";
    } else if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (text[i] == '&') {
      out += '_';
    } else {
      out += text[i];
    }
  }
  return out;
}

GdkPixbuf* icon_pixbuf(const Image& image) {
  // g_bytes_new copies the pixels, and the pixbuf keeps the GBytes. The stride assumes packed RGBA
  // rows of 4 bytes per pixel.
  GBytes* bytes = g_bytes_new(image.rgba->data(), image.rgba->size());
  GdkPixbuf* full = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                              static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  // An image of 16x16 or smaller keeps its size. A larger one is scaled to exactly 16x16 without
  // keeping its proportions, so 64x32 also becomes 16x16.
  if (!full || (image.width <= kIconSize && image.height <= kIconSize)) return full;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, kIconSize, kIconSize, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return scaled;
}

// GDK's key values are X keysyms.
std::pair<guint, GdkModifierType> accelerator_keys(const Accelerator& a) {
  int mods = 0;
  if (a.modifiers & kControl) mods |= GDK_CONTROL_MASK;
  if (a.modifiers & kShift) mods |= GDK_SHIFT_MASK;
  // Alt is mapped to GDK's MOD1 modifier.
  if (a.modifiers & kAlt) mods |= GDK_MOD1_MASK;
  if (a.modifiers & kSuper) mods |= GDK_SUPER_MASK;
  return {keysym_of(a.key), static_cast<GdkModifierType>(mods)};
}

void on_item_activate(GtkMenuItem* widget, gpointer data) {
  catch_at_edge([&] {
    auto* d = static_cast<ItemData*>(data);
    std::optional<bool> checked;
    // A check item reports its state after GTK has already toggled it; other items give no value.
    if (GTK_IS_CHECK_MENU_ITEM(widget)) checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != 0;
    d->menus->picked(d->window, d->item, checked);
  });
}

class MenuBuilder {
 public:
  MenuBuilder(GtkMenus* menus, WindowId window, GtkAccelGroup* accel) : menus_(menus), window_(window), accel_(accel) {}

  void fill(GtkMenuShell* shell, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) gtk_menu_shell_append(shell, make(item));
  }

 private:
  GtkWidget* make(const MenuItem& item) {
    // A separator gets no label, handler or data.
    if (item.kind == MenuItemKind::Predefined && item.predefined == PredefinedItem::Separator)
      return gtk_separator_menu_item_new();
    GtkWidget* widget = item.kind == MenuItemKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    // Set before the handler is connected: setting it activates the item.
    if (item.kind == MenuItemKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
    GtkWidget* label = gtk_accel_label_new("");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic_text(item.text).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
    add_content(widget, label, item);
    gtk_widget_set_sensitive(widget, item.enabled);
    // No accelerator, or a key that maps to 0, adds none.
    if (auto [key, mods] = item.accelerator ? accelerator_keys(*item.accelerator) : std::pair<guint, GdkModifierType>{};
        key != 0) {
      // In a bar the group registers the key on the window. In a pop-up the key is only drawn on
      // the label.
      if (accel_) {
        gtk_widget_add_accelerator(widget, "activate", accel_, key, mods, GTK_ACCEL_VISIBLE);
      } else {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);  // shown; pop-ups take no keys
      }
    }
    // Submenu items get no ItemData and no activate handler; picking one only opens its submenu.
    if (item.kind == MenuItemKind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      if (accel_) gtk_menu_set_accel_group(GTK_MENU(submenu), accel_);
      fill(GTK_MENU_SHELL(submenu), item.items);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      return widget;
    }
    MenuItem own = item;
    own.items.clear();
    auto* data = new ItemData{menus_, window_, std::move(own)};
    // The data is freed together with the widget.
    g_object_set_data_full(G_OBJECT(widget), "selvarin-item", data, [](gpointer p) { delete static_cast<ItemData*>(p); });
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), data);
    return widget;
  }

  static void add_content(GtkWidget* widget, GtkWidget* label, const MenuItem& item) {
    // An icon with no pixels is treated as no icon.
    GdkPixbuf* pixbuf = item.icon && item.icon->rgba ? icon_pixbuf(*item.icon) : nullptr;
    if (!pixbuf) {
      gtk_container_add(GTK_CONTAINER(widget), label);
      return;
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
    // The image widget keeps its own reference to the pixbuf.
    g_object_unref(pixbuf);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(widget), box);
  }

  GtkMenus* menus_;
  WindowId window_;
  GtkAccelGroup* accel_;
};

void show_about(GtkWindow* parent, const AboutDetails& about) {
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  if (!about.name.empty()) gtk_about_dialog_set_program_name(dialog, about.name.c_str());
  if (!about.version.empty()) gtk_about_dialog_set_version(dialog, about.version.c_str());
  if (!about.comments.empty()) gtk_about_dialog_set_comments(dialog, about.comments.c_str());
  if (!about.copyright.empty()) gtk_about_dialog_set_copyright(dialog, about.copyright.c_str());
  if (!about.license.empty()) gtk_about_dialog_set_license(dialog, about.license.c_str());
  if (!about.website.empty()) gtk_about_dialog_set_website(dialog, about.website.c_str());
  std::vector<const gchar*> authors;
  for (const auto& a : about.authors) authors.push_back(a.c_str());
  authors.push_back(nullptr);
  // The list ends in nullptr, so authors are set only when at least one name comes before it.
  if (authors.size() > 1) gtk_about_dialog_set_authors(dialog, authors.data());
  if (about.icon && about.icon->rgba) {
    if (GdkPixbuf* logo = icon_pixbuf(*about.icon)) {
      gtk_about_dialog_set_logo(dialog, logo);
      g_object_unref(logo);
    }
  }
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The dialog is destroyed on any response, closing included.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) {
                     catch_at_edge([&] { gtk_widget_destroy(GTK_WIDGET(d)); });
                   }), nullptr);
  gtk_widget_show(GTK_WIDGET(dialog));
}

bool has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // An unrealized window, which has no GdkWindow yet, reports no state.
  return gdk && (gdk_window_get_state(gdk) & state);
}

}  // namespace

GtkMenus::~GtkMenus() {
  // Each window still known at the end gives up its reference to its bar's accelerator group.
  for (auto& [id, shown] : windows_)
    if (shown.accel) g_object_unref(shown.accel);
}

void GtkMenus::window_created(NativeWindow* w) {
  // operator[] creates the record; a new window gets the app menu if one is set.
  Shown& shown = windows_[w->id];
  shown.window = w;
  if (app_menu_) show_bar(shown, app_menu_);
}

void GtkMenus::forget(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  Shown& shown = it->second;
  if (shown.popup) {
    g_signal_handlers_disconnect_by_data(shown.popup, &shown);  // it points at what is erased here
    // The pop-up is destroyed after its destroy handler is disconnected, so the handler cannot
    // write into the record erased below.
    gtk_widget_destroy(shown.popup);
  }
  if (shown.accel) g_object_unref(shown.accel);
  windows_.erase(it);
}

Status GtkMenus::set_window_menu(WindowId id, const std::optional<MenuModel>& bar) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return error("no window with id " + std::to_string(id));
  // own marks a window that keeps its own bar; nullopt hands it back to the app menu.
  it->second.own = bar.has_value();
  show_bar(it->second, bar ? bar : app_menu_);
  return {};
}

void GtkMenus::set_app_menu(const std::optional<MenuModel>& bar) {
  app_menu_ = bar;
  for (auto& [id, shown] : windows_)
    if (!shown.own) show_bar(shown, app_menu_);
}

// The first menu bar moves the window's content into a box below it; later ones replace the bar.
void GtkMenus::show_bar(Shown& shown, const std::optional<MenuModel>& bar) {
  GtkWindow* window = shown.window->window;
  // The old bar and its accelerator group go first. With nullopt the box stays, holding the
  // content and no bar.
  if (shown.bar) gtk_widget_destroy(shown.bar);
  shown.bar = nullptr;
  if (shown.accel) {
    gtk_window_remove_accel_group(window, shown.accel);
    g_object_unref(shown.accel);
    shown.accel = nullptr;
  }
  if (!bar) return;
  // The box is made once per window. The content is held by a reference across the remove, so
  // taking it out of the window does not destroy it.
  if (!shown.box) {
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    shown.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (content) {
      g_object_ref(content);
      gtk_container_remove(GTK_CONTAINER(window), content);
      gtk_box_pack_end(GTK_BOX(shown.box), content, TRUE, TRUE, 0);
      g_object_unref(content);
    }
    gtk_container_add(GTK_CONTAINER(window), shown.box);
    gtk_widget_show(shown.box);
  }
  // Each bar gets a fresh accelerator group, which keeps the old bar's keys from lingering.
  shown.accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window, shown.accel);
  shown.bar = gtk_menu_bar_new();
  MenuBuilder(this, shown.window->id, shown.accel).fill(GTK_MENU_SHELL(shown.bar), bar->items);
  gtk_box_pack_start(GTK_BOX(shown.box), shown.bar, FALSE, FALSE, 0);
  // The content was packed at the end, so the bar is moved to position 0 above it.
  gtk_box_reorder_child(GTK_BOX(shown.box), shown.bar, 0);
  gtk_widget_show_all(shown.bar);
}

Status GtkMenus::popup(WindowId id, const MenuModel& menu, std::optional<MenuPosition> at) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return error("no window with id " + std::to_string(id));
  Shown& shown = it->second;
  GtkWidget* view = GTK_WIDGET(shown.window->view);
  GdkWindow* surface = gtk_widget_get_window(view);
  // A pop-up needs the webview's surface realized, mapped and viewable.
  if (!surface || !gtk_widget_get_mapped(view) || !gdk_window_is_viewable(surface))
    return error(std::string(kNotShown));
  // The previous pop-up goes now, not when it closes: its item is activated after it closes.
  if (shown.popup) gtk_widget_destroy(shown.popup);
  shown.popup = gtk_menu_new();
  MenuBuilder(this, id, nullptr).fill(GTK_MENU_SHELL(shown.popup), menu.items);
  // The menu is attached to the view, so it goes away with the view.
  gtk_menu_attach_to_widget(GTK_MENU(shown.popup), view, nullptr);
  g_signal_connect(shown.popup, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer p) {
                     auto* s = static_cast<Shown*>(p);
                     // The field is cleared only while it still names this menu.
                     if (s->popup == w) s->popup = nullptr;
                   }), &shown);
  gtk_widget_show_all(shown.popup);
  // A page's call comes with no input event that GTK could place the menu and take the pointer
  // by: the menu is given one at the pointer, or at the page's place for it.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return error("the menu could not be shown: there is no pointer");
  // A 1x1 rectangle at the chosen point; the page's coordinates are truncated to whole pixels.
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    rect.x = static_cast<int>(at->x);
    rect.y = static_cast<int>(at->y);
  } else {
    // Otherwise the pointer's current position relative to the webview's surface is used.
    gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
  }
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // The event takes its own reference to the surface, which gdk_event_free releases.
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.x = rect.x;
  trigger->button.y = rect.y;
  gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(shown.popup), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  // GTK drops the menu without a word when it cannot take the pointer and keyboard.
  if (!gtk_widget_get_mapped(shown.popup)) return error("the menu could not be shown");
  return {};
}

void GtkMenus::picked(WindowId window, const MenuItem& item, std::optional<bool> checked) {
  // Posted, not run at once. The job copies the item, so it does not depend on menu widgets that
  // may be destroyed before it runs.
  post_([this, window, item, checked] {
    // The predefined action is carried out first; the handler hears of predefined items as well.
    if (item.kind == MenuItemKind::Predefined) carry_out(window, item);
    if (handler_) handler_(window, MenuActivation{item.id, checked});
  });
}

void GtkMenus::carry_out(WindowId window, const MenuItem& item) {
  auto it = windows_.find(window);
  // The window may have closed before the posted job runs; then nothing is done.
  if (it == windows_.end()) return;
  GtkWindow* w = it->second.window->window;
  WebKitWebView* view = it->second.window->view;
  switch (item.predefined) {
    case PredefinedItem::Copy: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedItem::Cut: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedItem::Paste: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedItem::SelectAll: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case PredefinedItem::Undo: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO); break;
    case PredefinedItem::Redo: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO); break;
    case PredefinedItem::Minimize: gtk_window_iconify(w); break;
    case PredefinedItem::Maximize:
      // Toggles between maximized and restored.
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w); else gtk_window_maximize(w);
      break;
    case PredefinedItem::Fullscreen:
      // Toggles by the fullscreen flag in the GDK window's state.
      if (has_state(w, GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(w); else gtk_window_fullscreen(w);
      break;
    case PredefinedItem::About: show_about(w, item.about); break;
    default: break;  // quit, close and hide belong to the framework
  }
}

}  // namespace fw::gtk

#pragma once
// Menus on GTK: a menu bar above the webview of each window (its own, else the application's),
// pop-up menus, accelerators, and the items the system carries out itself (editing, window states,
// the about dialog).
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>

#include "framework/app/menu_backend.hpp"

namespace fw::gtk {

struct NativeWindow;

class GtkMenus : public MenuBackend {
 public:
  explicit GtkMenus(std::function<bool(std::function<void()>)> post) : post_(std::move(post)) {}
  ~GtkMenus() override;
  GtkMenus(const GtkMenus&) = delete;
  GtkMenus& operator=(const GtkMenus&) = delete;

  void set_handler(MenuHandler handler) override { handler_ = std::move(handler); }
  Status set_window_menu(WindowId id, const std::optional<MenuModel>& bar) override;
  void set_app_menu(const std::optional<MenuModel>& bar) override;
  Status popup(WindowId id, const MenuModel& menu, std::optional<MenuPosition> at) override;

  // From the back end: a new window shows the application's menu bar; a destroyed one is dropped.
  void window_created(NativeWindow* w);
  void forget(WindowId id);

  // From an item's signal handler: carries out and reports the pick once the menu has closed.
  void picked(WindowId window, const MenuItem& item, std::optional<bool> checked);

 private:
  struct Shown {
    NativeWindow* window = nullptr;
    GtkWidget* box = nullptr;  // the menu bar above the window's former content
    GtkWidget* bar = nullptr;
    GtkAccelGroup* accel = nullptr;
    GtkWidget* popup = nullptr;
    bool own = false;  // a menu bar of its own, not the application's
  };
  void show_bar(Shown& shown, const std::optional<MenuModel>& bar);
  void carry_out(WindowId window, const MenuItem& item);

  std::function<bool(std::function<void()>)> post_;
  MenuHandler handler_;
  std::map<WindowId, Shown> windows_;
  std::optional<MenuModel> app_menu_;
};

}  // namespace fw::gtk

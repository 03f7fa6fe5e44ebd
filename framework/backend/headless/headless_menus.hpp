#pragma once
// Menus in memory: the menu bars and pop-ups the framework asked for, and the user picking an item
// of what is shown. Items the system carries out itself (editing, window states, about) are
// recorded as actions.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/app/menu_backend.hpp"

namespace fw {

class HeadlessMenus : public MenuBackend {
 public:
  struct Popup {
    WindowId window;
    MenuModel menu;
    std::optional<MenuPosition> at;
  };
  explicit HeadlessMenus(std::function<bool(WindowId)> window_exists) : window_exists_(std::move(window_exists)) {}

  void set_handler(MenuHandler handler) override { handler_ = std::move(handler); }
  Status set_window_menu(WindowId id, const std::optional<MenuModel>& bar) override;
  void set_app_menu(const std::optional<MenuModel>& bar) override { app_menu_ = bar; }
  Status popup(WindowId id, const MenuModel& menu, std::optional<MenuPosition> at) override;

  // --- driving, for tests ---
  // The user picks an enabled item of the window's menu bar or of its last pop-up.
  Status activate(WindowId window, std::string_view item_id);

  // --- inspection ---
  // What the window shows: its own menu bar, else the application's.
  std::optional<MenuModel> bar_of(WindowId window) const;
  const std::optional<MenuModel>& app_menu() const { return app_menu_; }
  const std::vector<Popup>& popups() const { return popups_; }
  // "copy in 3", "about in 1", ...
  const std::vector<std::string>& actions() const { return actions_; }

 private:
  std::function<bool(WindowId)> window_exists_;
  MenuHandler handler_;
  std::map<WindowId, MenuModel> window_menus_;
  std::optional<MenuModel> app_menu_;
  std::vector<Popup> popups_;
  std::vector<std::string> actions_;
};

}  // namespace fw

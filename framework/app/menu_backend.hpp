#pragma once
// The back end's side of menus: it shows the menu values it is given (a window's menu bar, the
// application's menu bar, pop-ups) and reports the items the user picks. Loop thread only.
#include <functional>
#include <optional>
#include <string>

#include "framework/app/backend.hpp"
#include "framework/app/menu_model.hpp"

namespace fw {

// A picked item: its id, and for a check item the state the user gave it.
struct MenuActivation {
  std::string item_id;
  std::optional<bool> checked;
};
// Called on the loop thread once the menu has closed, never from inside the toolkit's handler.
using MenuHandler = std::function<void(WindowId, const MenuActivation&)>;

// Logical pixels from the top-left corner of the window's content.
struct MenuPosition {
  double x = 0, y = 0;
};

class MenuBackend {
 public:
  virtual ~MenuBackend() = default;
  virtual void set_handler(MenuHandler handler) = 0;
  // The window's own menu bar (nullopt removes it); it hides the application's menu bar there.
  virtual Status set_window_menu(WindowId id, const std::optional<MenuModel>& bar) = 0;
  // The menu bar of every window without one of its own, now and created later.
  virtual void set_app_menu(const std::optional<MenuModel>& bar) = 0;
  // A pop-up menu at a position in the window, or at the pointer.
  virtual Status popup(WindowId id, const MenuModel& menu, std::optional<MenuPosition> at) = 0;
};

}  // namespace fw

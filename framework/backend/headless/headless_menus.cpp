/*
 * Menu bars are kept per window, with the application's bar as the fallback, and pop-ups are
 * appended in order; both need window_exists_ to accept the window. activate plays the user. It
 * looks an item up in the window's bar first, then in that window's newest pop-up. It refuses
 * items no user could pick, records some predefined items in actions_ and reports the pick to the
 * handler.
 */
#include "framework/backend/headless/headless_menus.hpp"

namespace fw {
namespace {

Error no_window(WindowId id) { return error("no window with id " + std::to_string(id)); }

// The items the system carries out on its own; the others reach the framework.
bool carried_out_here(PredefinedItem p) {
  // Quit, CloseWindow and Hide give false, so activate does not record them in actions_; every
  // other predefined item is recorded.
  switch (p) {
    case PredefinedItem::Quit:
    case PredefinedItem::CloseWindow:
    case PredefinedItem::Hide:
      return false;
    default:
      return true;
  }
}

}  // namespace

Status HeadlessMenus::set_window_menu(WindowId id, const std::optional<MenuModel>& bar) {
  if (!window_exists_(id)) return no_window(id);
  // An empty optional removes the window's own bar, so bar_of falls back to the application menu.
  if (bar) {
    window_menus_[id] = *bar;
  } else {
    window_menus_.erase(id);
  }
  return {};
}

Status HeadlessMenus::popup(WindowId id, const MenuModel& menu, std::optional<MenuPosition> at) {
  if (!window_exists_(id)) return no_window(id);
  popups_.push_back(Popup{id, menu, at});
  return {};
}

std::optional<MenuModel> HeadlessMenus::bar_of(WindowId window) const {
  if (auto it = window_menus_.find(window); it != window_menus_.end()) return it->second;
  return app_menu_;
}

Status HeadlessMenus::activate(WindowId window, std::string_view item_id) {
  if (!window_exists_(window)) return no_window(window);
  const std::optional<MenuModel> bar = bar_of(window);
  const MenuItem* item = bar ? find_menu_item(bar->items, item_id) : nullptr;
  // Runs only when the bar lacks the item. It scans pop-ups newest first and stops at the first
  // one of this window, so that window's older pop-ups are never searched.
  for (auto it = popups_.rbegin(); !item && it != popups_.rend(); ++it)
    if (it->window == window) {
      item = find_menu_item(it->menu.items, item_id);
      break;
    }
  if (!item) return error("window " + std::to_string(window) + " shows no item " + std::string(item_id));
  // Disabled items, submenus and separators give an error, and the handler is not called.
  if (!item->enabled || item->kind == MenuItemKind::Submenu ||
      (item->kind == MenuItemKind::Predefined && item->predefined == PredefinedItem::Separator))
    return error("item " + std::string(item_id) + " cannot be picked");
  MenuActivation activation{item->id, std::nullopt};
  // A check item reports its state after the click, so an unchecked item reports true; the stored
  // model itself stays unchanged.
  if (item->kind == MenuItemKind::Check) activation.checked = !item->checked;
  // The recorded action is the item's name from the enum's name table, then " in " and the window
  // id.
  if (item->kind == MenuItemKind::Predefined && carried_out_here(item->predefined))
    actions_.push_back(std::string(EnumNames<PredefinedItem>::names[static_cast<size_t>(item->predefined)].first) +
                       " in " + std::to_string(window));
  // When a handler is set, it gets every item that was picked, predefined or not.
  if (handler_) handler_(window, activation);
  return {};
}

}  // namespace fw

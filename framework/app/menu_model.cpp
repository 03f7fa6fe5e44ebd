/*
 * Searches a menu tree depth-first, each item before its children, returning the first match or
 * nullptr.
 */
#include "framework/app/menu_model.hpp"

namespace fw {

const MenuItem* find_menu_item(const std::vector<MenuItem>& items, std::string_view id) {
  for (const MenuItem& item : items) {
    if (item.id == id) return &item;
    if (const MenuItem* inner = find_menu_item(item.items, id)) return inner;
  }
  return nullptr;
}

}  // namespace fw

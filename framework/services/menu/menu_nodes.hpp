#pragma once
// The live menus of the application: menus, submenus and items held as resources, shared between
// the containers that hold them, and turned into menu values for the back end.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/menu_model.hpp"
#include "framework/services/resources/resource_table.hpp"

namespace fw::menus {

enum class NodeKind { Menu, Submenu, Item, Check, Predefined };

class MenuNode : public Resource {
 public:
  static constexpr size_t kMaxChildren = 1024;
  static constexpr size_t kMaxDepth = 16;
  static constexpr size_t kMaxShownItems = 10000;

  NodeKind kind = NodeKind::Item;
  ResourceId rid = 0;
  MenuItem item;  // the item's own fields; its `items` stay empty, the children hold them
  std::vector<std::shared_ptr<MenuNode>> children;

  bool is_container() const { return kind == NodeKind::Menu || kind == NodeKind::Submenu; }
  // Refused unless the node is a menu or submenu, for what only a container can do.
  Status check_container() const;
  size_t byte_size() const override { return sizeof(MenuNode) + item.text.size() + (item.icon ? item.icon->byte_size() : 0); }
  // Whether `other` is this node or lies anywhere below it.
  bool reaches(const MenuNode* other) const;
  // The first item or submenu with this id, in the order the menu shows them; nullptr when none.
  MenuNode* find_item(std::string_view id);
  // Puts `nodes` at `position`, refusing what would make a loop or overfill the container.
  Status insert(size_t position, const std::vector<std::shared_ptr<MenuNode>>& nodes);
  // The value the back end shows; fails when the tree is deeper or larger than a menu may be.
  Result<MenuModel> model() const;
  // {"rid": .., "id": .., "kind": ..}
  Json summary() const;
};

}  // namespace fw::menus

namespace fw {

template <>
struct EnumNames<menus::NodeKind> {
  using K = menus::NodeKind;
  static constexpr std::pair<std::string_view, K> names[] = {
      {"menu", K::Menu}, {"submenu", K::Submenu}, {"item", K::Item}, {"check", K::Check}, {"predefined", K::Predefined},
  };
};

}  // namespace fw

#include "framework/services/menu/menu_nodes.hpp"

#include <unordered_set>
#include <utility>

namespace fw::menus {
namespace {

// The first node of `root`'s tree for which `stop` answers true, in depth-first order. Submenus may be
// shared, and each distinct node is looked at once: a menu holding the same submenu many times on
// several levels would otherwise cost time exponential in its depth. The walk keeps its own stack, so
// a long chain of submenus cannot exhaust the thread's.
template <class Node, class Stop>
Node* first_node(Node& root, Stop stop) {
  if (stop(root)) return &root;
  std::unordered_set<const MenuNode*> seen{&root};
  std::vector<std::pair<Node*, size_t>> path{{&root, 0}};
  while (!path.empty()) {
    auto& [node, next] = path.back();
    if (next == node->children.size()) {
      path.pop_back();
      continue;
    }
    Node* child = node->children[next++].get();
    if (!seen.insert(child).second) continue;
    if (stop(*child)) return child;
    path.emplace_back(child, 0);
  }
  return nullptr;
}

Result<MenuItem> item_value(const MenuNode& node, size_t depth, size_t& budget) {
  if (depth > MenuNode::kMaxDepth)
    return error(ErrorKind::NotAllowed, "menus are nested more than " + std::to_string(MenuNode::kMaxDepth) + " deep");
  if (budget == 0)
    return error(ErrorKind::NotAllowed, "menus show at most " + std::to_string(MenuNode::kMaxShownItems) + " items");
  --budget;
  MenuItem out = node.item;
  for (const auto& child : node.children) {
    FW_TRY(MenuItem inner, item_value(*child, depth + 1, budget));
    out.items.push_back(std::move(inner));
  }
  return out;
}

}  // namespace

bool MenuNode::reaches(const MenuNode* other) const {
  return first_node(*this, [other](const MenuNode& node) { return &node == other; }) != nullptr;
}

MenuNode* MenuNode::find_item(std::string_view id) {
  return first_node(*this, [id](const MenuNode& node) { return node.kind != NodeKind::Menu && node.item.id == id; });
}

Status MenuNode::check_container() const {
  if (is_container()) return {};
  return error(ErrorKind::InvalidArguments, "resource " + std::to_string(rid) + " is not a menu or submenu");
}

Status MenuNode::insert(size_t position, const std::vector<std::shared_ptr<MenuNode>>& nodes) {
  FW_CHECK(check_container());
  if (position > children.size())
    return error(ErrorKind::InvalidArguments, "position " + std::to_string(position) + " is past the end of menu " +
                                                  std::to_string(rid) + " (" + std::to_string(children.size()) + " items)");
  if (children.size() + nodes.size() > kMaxChildren)
    return error(ErrorKind::NotAllowed, "a menu holds at most " + std::to_string(kMaxChildren) + " items");
  for (const auto& node : nodes) {
    if (node->kind == NodeKind::Menu)
      return error(ErrorKind::InvalidArguments, "menu " + std::to_string(node->rid) + " cannot be an item of another menu");
    if (node->reaches(this))
      return error(ErrorKind::InvalidArguments, "menu item " + std::to_string(node->rid) + " would contain itself");
  }
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), nodes.begin(), nodes.end());
  return {};
}

Result<MenuModel> MenuNode::model() const {
  size_t budget = kMaxShownItems;
  FW_TRY(MenuItem value, item_value(*this, 0, budget));
  return MenuModel{value.id, std::move(value.items)};
}

Json MenuNode::summary() const {
  return {{"rid", rid}, {"id", item.id}, {"kind", std::string(EnumNames<NodeKind>::names[static_cast<size_t>(kind)].first)}};
}

}  // namespace fw::menus

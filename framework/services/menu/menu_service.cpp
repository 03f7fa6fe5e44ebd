// "menu": menus, submenus and items that pages build as resources, shown as a window's menu bar,
// the application's menu bar or a pop-up by the back end, which reports the items the user picks.
#include <algorithm>
#include <map>
#include <span>
#include <sstream>

#include "framework/app/args.hpp"
#include "framework/app/menu_backend.hpp"
#include "framework/services/core/core_services.hpp"
#include "framework/services/image/image_resource.hpp"
#include "framework/services/menu/menu_nodes.hpp"

namespace fw::core_services {
namespace {

using menus::MenuNode;
using menus::NodeKind;
using NodePtr = std::shared_ptr<MenuNode>;

// Sent to every page and listener when the user picks an item: {"id": <the item's id>}.
constexpr std::string_view kMenuEvent = "selvarin://menu";
// Caps every text the service reads from a page: item text, ids, accelerator strings and each text
// field of the about details.
constexpr size_t kMaxTextBytes = 1024;

// Default text and accelerator for one predefined item; an empty accelerator leaves the item's own
// one in place.
struct PredefinedDefault {
  PredefinedItem item;
  std::string_view text;
  std::string_view accelerator;
};
// Looked up by the numeric value of `PredefinedItem`, not by the tag each entry carries, so the
// entries must stay in the enum's order with none missing.
constexpr PredefinedDefault kPredefinedDefaults[] = {
    {PredefinedItem::Separator, "", ""},          {PredefinedItem::Copy, "Copy", "Ctrl+C"},
    {PredefinedItem::Cut, "Cut", "Ctrl+X"},       {PredefinedItem::Paste, "Paste", "Ctrl+V"},
    {PredefinedItem::SelectAll, "Select All", "Ctrl+A"}, {PredefinedItem::Undo, "Undo", "Ctrl+Z"},
    {PredefinedItem::Redo, "Redo", "Ctrl+Shift+Z"}, {PredefinedItem::Minimize, "Minimize", ""},
    {PredefinedItem::Maximize, "Maximize", ""},   {PredefinedItem::Fullscreen, "Toggle Full Screen", "F11"},
    {PredefinedItem::Hide, "Hide", ""},           {PredefinedItem::CloseWindow, "Close Window", "Ctrl+W"},
    {PredefinedItem::Quit, "Quit", "Ctrl+Q"},     {PredefinedItem::About, "About", ""},
};

// Makes the item a predefined one, with the usual text unless it has its own, and the usual accelerator.
void take_predefined(MenuItem& item, PredefinedItem which) {
  // Indexes the defaults table directly with the enum's value, which is why that table's order
  // matters.
  const PredefinedDefault& d = kPredefinedDefaults[static_cast<size_t>(which)];
  item.predefined = which;
  // Called before the "text" argument is read (see `make_node`), so a page's own text replaces
  // this default. Inside `create_default` an explicit text such as "About <name>" wins instead.
  if (item.text.empty()) item.text = std::string(d.text);
  // For the Separator, Minimize, Maximize, Hide and About items the default is empty, so any
  // accelerator already on the item stays.
  if (!d.accelerator.empty()) item.accelerator = parse_accelerator(d.accelerator).value();
}

// Both kinds of container become a submenu in the model; the root menu's own item is only used for
// its id and children in `MenuNode::model`.
MenuItemKind item_kind_of(NodeKind kind) {
  switch (kind) {
    case NodeKind::Check: return MenuItemKind::Check;
    case NodeKind::Predefined: return MenuItemKind::Predefined;
    case NodeKind::Item: return MenuItemKind::Item;
    case NodeKind::Menu:
    case NodeKind::Submenu: break;
  }
  return MenuItemKind::Submenu;
}

// A command that does not apply to this kind of node: the page named the wrong one.
Error refusal(std::string_view what, const MenuNode& node, std::string_view why) {
  return error(ErrorKind::InvalidArguments, std::string(what) + " " + std::to_string(node.rid) + " " + std::string(why));
}

// Each of these guards turns a command sent to the wrong kind of node into an InvalidArguments
// refusal naming the node's rid.
Status has_text(const MenuNode& n) {
  if (n.kind == NodeKind::Menu) return refusal("menu", n, "has no text");
  return {};
}
Status can_be_enabled(const MenuNode& n) {
  if (n.kind == NodeKind::Menu) return refusal("menu", n, "cannot be enabled or disabled");
  return {};
}
Status is_check_item(const MenuNode& n) {
  if (n.kind != NodeKind::Check) return refusal("menu item", n, "is not a check item");
  return {};
}
// Menus and submenus both refuse accelerators, while `takes_icon` refuses only the root menu, so a
// submenu may carry an icon.
Status takes_accelerator(const MenuNode& n) {
  if (n.is_container()) return refusal("menu", n, "takes no accelerator");
  return {};
}
Status takes_icon(const MenuNode& n) {
  if (n.kind == NodeKind::Menu) return refusal("menu", n, "takes no icon");
  return {};
}

// Every bounded read uses the same limit, `kMaxTextBytes`, with the argument's key named in the
// refusal.
Result<std::string> bounded_text(const Invocation& inv, std::string_view key, Result<std::string> text) {
  return at_most_bytes(inv, key, std::move(text), kMaxTextBytes, "text");
}

Result<std::string> text_arg(const Invocation& inv) { return bounded_text(inv, "text", arg<std::string>(inv, "text")); }
Result<bool> enabled_arg(const Invocation& inv) { return arg<bool>(inv, "enabled"); }
Result<bool> checked_arg(const Invocation& inv) { return arg<bool>(inv, "checked"); }

// Gives an empty optional when "accelerator" is absent or is the empty string. `read_item_fields`
// then keeps the current accelerator, whereas `set_accelerator` stores the empty value and so
// removes it.
Result<std::optional<Accelerator>> accelerator_arg(const Invocation& inv) {
  FW_TRY(std::string text, bounded_text(inv, "accelerator", arg_or<std::string>(inv, "accelerator", "")));
  if (text.empty()) return std::optional<Accelerator>{};
  auto a = parse_accelerator(text);
  // A string that does not parse is refused under the "accelerator" key, carrying the parser's own
  // message.
  if (!a) return arg_refused(inv, "accelerator", a.error().message);
  return std::optional<Accelerator>(*a);
}

// An absent "icon" gives an empty optional. Both `read_item_fields` and `set_icon` store it, so
// leaving the argument out clears any icon.
Result<std::optional<Image>> icon_arg(const Invocation& inv) {
  if (!arg_present(inv, "icon")) return std::optional<Image>{};
  FW_TRY(Image image, read_image_arg(inv, "icon"));
  return std::optional<Image>(std::move(image));
}

// Splits on ':' and drops empty pieces: "a:b::c" gives {"a", "b", "c"}, and "" gives an empty
// list.
std::vector<std::string> split_authors(std::string_view authors) {
  std::vector<std::string> out;
  std::istringstream in{std::string(authors)};
  for (std::string a; std::getline(in, a, ':');)
    if (!a.empty()) out.push_back(a);
  return out;
}

Result<AboutDetails> about_arg(const Invocation& inv) {
  static const Json no_details = Json::object();
  // An absent "about" reads as an empty object, so every field below falls back to its empty
  // default.
  FW_TRY(const Json& v, arg_present(inv, "about") ? arg_value(inv, "about") : Result<const Json&>(no_details));
  if (!v.is_object()) return arg_refused(inv, "about", invalid_type(v, "a map").message);
  AboutDetails about;
  // Each pair ties a JSON key to the `AboutDetails` member it fills, so one loop reads, bounds and
  // stores all six text fields.
  for (auto [key, field] : {std::pair{"name", &about.name}, std::pair{"version", &about.version},
                            std::pair{"comments", &about.comments}, std::pair{"copyright", &about.copyright},
                            std::pair{"license", &about.license}, std::pair{"website", &about.website}}) {
    auto text = read_field_or<std::string>(v, key, "");
    // A read failure and an over-long value are both reported under "about", the latter naming the
    // field, as in "`name`: too long".
    if (!text || text->size() > kMaxTextBytes)
      return arg_refused(inv, "about", text ? "`" + std::string(key) + "`: too long" : text.error().message);
    *field = std::move(*text);
  }
  auto authors = read_field_or<std::vector<std::string>>(v, "authors", {});
  if (!authors) return arg_refused(inv, "about", authors.error().message);
  about.authors = std::move(*authors);
  return about;
}

// The predefined item named by "item"; "about" also reads its details.
Status read_predefined(const Invocation& inv, MenuItem& item) {
  FW_TRY(PredefinedItem which, arg<PredefinedItem>(inv, "item"));
  take_predefined(item, which);
  // Only the About item reads the "about" details; for any other predefined item that argument is
  // never looked at.
  if (which != PredefinedItem::About) return {};
  FW_TRY(AboutDetails about, about_arg(inv));
  item.about = std::move(about);
  // A non-empty name replaces the default text, so name "Foo" gives "About Foo". A "text" argument
  // read afterwards in `read_item_fields` still overrides this.
  if (!item.about.name.empty()) item.text = "About " + item.about.name;
  return {};
}

// Text, state, accelerator and icon, as far as the node's kind has them.
Status read_item_fields(const Invocation& inv, MenuNode& node) {
  MenuItem& item = node.item;
  // The current text is the default, so text set earlier (such as a predefined one) survives when
  // the page sends none.
  FW_TRY(std::string text, bounded_text(inv, "text", arg_or<std::string>(inv, "text", item.text)));
  FW_TRY(bool enabled, arg_or<bool>(inv, "enabled", true));
  FW_TRY(bool checked, arg_or<bool>(inv, "checked", false));
  item.text = std::move(text);
  item.enabled = enabled;
  // Only check items keep a checked state; "checked": true on any other kind is read but stored as
  // false.
  item.checked = node.kind == NodeKind::Check && checked;
  if (!node.is_container()) {
    FW_TRY(std::optional<Accelerator> accelerator, accelerator_arg(inv));
    if (accelerator) item.accelerator = std::move(accelerator);
  }
  // Submenus read an icon here too; only the root menu skips it.
  if (node.kind != NodeKind::Menu) {
    FW_TRY(std::optional<Image> icon, icon_arg(inv));
    item.icon = std::move(icon);
  }
  return {};
}

// Every node lookup goes through the application's resource table, so without that service no menu
// command can find a node.
Result<ResourceTable*> resources_of(const Invocation& inv) {
  if (ResourceTable* table = resource_table(inv.app())) return table;
  return error(ErrorKind::Unavailable, "the resources service is not registered");
}

Result<NodePtr> node_in(const ResourceTable& table, ResourceId rid) { return table.get<MenuNode>(rid, "a menu or menu item"); }

Result<NodePtr> node_arg(const Invocation& inv, std::string_view key = "rid") {
  FW_TRY(ResourceId rid, arg_resource_id(inv, key));
  FW_TRY(ResourceTable* table, resources_of(inv));
  return node_in(*table, rid);
}

// A menu bar: a menu, not one of the submenus or items that go in one.
Result<NodePtr> menu_bar_arg(const Invocation& inv) {
  FW_TRY(NodePtr node, node_arg(inv));
  if (node->kind != NodeKind::Menu) return refusal("resource", *node, "is not a menu");
  return node;
}

Result<std::vector<NodePtr>> nodes_arg(const Invocation& inv) {
  FW_TRY(const Json& v, arg_value(inv, "items"));
  if (!v.is_array()) return arg_refused(inv, "items", invalid_type(v, "a list of resource ids").message);
  FW_TRY(ResourceTable* table, resources_of(inv));
  // One more than any menu holds is enough for the menu to refuse the call with its own limit text.
  const auto& list = v.get_ref<const Json::array_t&>();
  std::vector<NodePtr> nodes;
  for (const Json& rid : std::span(list).first(std::min(list.size(), MenuNode::kMaxChildren + 1))) {
    // Rejects anything but an unsigned integer from 1 to 2^32-1. Zero and 4294967296 are both
    // refused, so the narrowing to `uint32_t` below keeps the exact value.
    if (!rid.is_number_unsigned() || rid.get<uint64_t>() == 0 || rid.get<uint64_t>() > UINT32_MAX)
      return arg_refused(inv, "items", invalid_type(rid, "a resource id").message);
    FW_TRY(NodePtr node, node_in(*table, rid.get<uint32_t>()));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// The window named by "window", else the calling one.
Result<WebviewWindow> window_arg(const Invocation& inv) {
  // An absent or empty "window" means the window whose page sent the command.
  FW_TRY(std::string label, arg_or<std::string>(inv, "window", ""));
  if (label.empty()) return inv.message.webview;
  auto w = inv.app().get_webview_window(label);
  if (!w) return error(ErrorKind::NotFound, "window `" + label + "` not found");
  return *w;
}

// Where a pop-up opens: "at" {x, y}, else at the pointer.
Result<std::optional<MenuPosition>> popup_position_arg(const Invocation& inv) {
  auto v = arg_value(inv, "at");
  // An "at" that is absent, or whose value cannot be fetched, means "open at the pointer" rather
  // than an error.
  if (!arg_present(inv, "at") || !v) return std::optional<MenuPosition>{};
  auto x = read_field<double>(*v, "x");
  // "y" is read only when "x" was read, so with both bad the refusal carries the error for "x".
  auto y = x ? read_field<double>(*v, "y") : x;
  if (!y) return arg_refused(inv, "at", y.error().message);
  return std::optional<MenuPosition>(MenuPosition{*x, *y});
}

Result<MenuBackend*> menu_backend(const Invocation& inv) {
  if (MenuBackend* m = inv.app().menus()) return m;
  return error(ErrorKind::Unavailable, "this back end shows no menus");
}

// Queries of one node.

Result<Json> items_of(const MenuNode& n) {
  FW_CHECK(n.check_container());
  Json out = Json::array();
  for (const auto& child : n.children) out.push_back(child->summary());
  return out;
}
Result<Json> text_of(const MenuNode& n) {
  FW_CHECK(has_text(n));
  return n.item.text;
}
Result<Json> enabled_of(const MenuNode& n) {
  FW_CHECK(can_be_enabled(n));
  return n.item.enabled;
}
Result<Json> checked_of(const MenuNode& n) {
  FW_CHECK(is_check_item(n));
  return n.item.checked;
}

// Each entry becomes a command named by its key that takes the node's "rid" and answers with the
// query's JSON result.
const std::pair<const char*, Result<Json> (*)(const MenuNode&)> kNodeQueries[] = {
    {"items", items_of},
    {"text", text_of},
    {"is_enabled", enabled_of},
    {"is_checked", checked_of},
};

// Changes of one node, which the service then shows wherever the node is.

using NodeChange = Status (*)(const Invocation&, MenuNode&);

// The three sources of the insert position: `append` uses the current child count, `prepend` uses
// 0, and `insert` reads "position".
Result<size_t> end_position(const Invocation&, const MenuNode& n) { return n.children.size(); }
Result<size_t> start_position(const Invocation&, const MenuNode&) { return size_t{0}; }
Result<size_t> position_arg(const Invocation& inv, const MenuNode&) {
  FW_TRY(double p, arg<double>(inv, "position"));
  // No size holds 2^64 or more: such a number is refused before it is cast, like a fraction.
  constexpr double kNoPositionFrom = 18446744073709551616.0;
  // The negated test also catches NaN, since every comparison with NaN is false. The round-trip
  // test refuses fractions: 3.0 gives 3, while 2.5 and -1 are refused. A whole number past the end
  // is left to `MenuNode::insert` to refuse.
  if (!(p >= 0 && p < kNoPositionFrom) || p != static_cast<double>(static_cast<size_t>(p)))
    return arg_refused(inv, "position", "a whole number from 0");
  return static_cast<size_t>(p);
}

// "items" put into the container at the position `Position` reads.
template <Result<size_t> (*Position)(const Invocation&, const MenuNode&)>
Status insert_items(const Invocation& inv, MenuNode& node) {
  // The container check comes first, so a wrong node is refused before the "items" list is read,
  // and the list is read before the position.
  FW_CHECK(node.check_container());
  FW_TRY(std::vector<NodePtr> nodes, nodes_arg(inv));
  FW_TRY(size_t position, Position(inv, node));
  return node.insert(position, nodes);
}

Status remove_item(const Invocation& inv, MenuNode& node) {
  FW_CHECK(node.check_container());
  FW_TRY(NodePtr item, node_arg(inv, "item"));
  // Compares shared pointers, so only the same node matches. A node held more than once in this
  // container loses only its first occurrence.
  auto it = std::find(node.children.begin(), node.children.end(), item);
  if (it == node.children.end())
    return error(ErrorKind::NotFound, "menu item " + std::to_string(item->rid) + " is not in menu " + std::to_string(node.rid));
  node.children.erase(it);
  return {};
}

// One field of the item, once `Check` finds that the node has it.
template <Status (*Check)(const MenuNode&), auto Read, auto Field>
Status set_item_field(const Invocation& inv, MenuNode& node) {
  // The kind is checked before the argument is read, so a wrong node is refused even when its
  // value is also bad.
  FW_CHECK(Check(node));
  FW_TRY(auto value, Read(inv));
  // `Field` is a pointer to a member of `MenuItem`, so one template serves text, enabled, checked,
  // accelerator and icon.
  node.item.*Field = std::move(value);
  return {};
}

// Every change is run through `change_node`, which re-shows the window and application menu bars
// that contain the changed node.
const std::pair<const char*, NodeChange> kNodeChanges[] = {
    {"append", insert_items<end_position>},
    {"prepend", insert_items<start_position>},
    {"insert", insert_items<position_arg>},
    {"remove", remove_item},
    {"set_text", set_item_field<has_text, text_arg, &MenuItem::text>},
    {"set_enabled", set_item_field<can_be_enabled, enabled_arg, &MenuItem::enabled>},
    {"set_checked", set_item_field<is_check_item, checked_arg, &MenuItem::checked>},
    {"set_accelerator", set_item_field<takes_accelerator, accelerator_arg, &MenuItem::accelerator>},
    {"set_icon", set_item_field<takes_icon, icon_arg, &MenuItem::icon>},
};

// The child with this "id", or null.
Result<Json> child_with_id(const Invocation& inv) {
  // Only the direct children are searched and the first match wins. `find_item`, by contrast,
  // walks the whole tree.
  FW_TRY(NodePtr node, node_arg(inv));
  FW_TRY(std::string id, arg<std::string>(inv, "id"));
  FW_CHECK(node->check_container());
  for (const auto& child : node->children)
    if (child->item.id == id) return child->summary();
  return nullptr;
}

// Menus of the macOS application object: Linux has neither, so these answer without effect.
Result<Json> without_effect(const Invocation& inv) {
  // Still resolves "rid", so a bad or unknown id is refused the same way as on other platforms.
  FW_CHECK(node_arg(inv));
  return nullptr;
}

// Holds the node as a resource of the application: {"rid": .., "id": ..}.
Result<Json> add_node(ResourceTable& table, const NodePtr& node) {
  // The rid is known only after the table accepts the node, so `node->rid` stays 0 until then and
  // is set right after.
  FW_TRY(ResourceId rid, table.add(node));
  node->rid = rid;
  return Json{{"rid", rid}, {"id", node->item.id}};
}

// A window with no menu bar and no application menu gives a null root, which finds nothing.
MenuNode* find_node(const NodePtr& root, std::string_view id) { return root ? root->find_item(id) : nullptr; }

class MenuService : public Service {
 public:
  MenuService();
  std::string_view name() const override { return "menu"; }
  Status initialize(App& app, const Json&) override {
    // Without a menu back end no handler is set, and no activations can arrive.
    if (MenuBackend* m = app.menus())
      m->set_handler([this, weak = WeakApp(app)](WindowId w, const MenuActivation& a) {
        // The activation is handled only while `weak.lock()` still yields an application.
        if (auto live = weak.lock()) activated(*live, w, a);
      });
    return {};
  }
  // Drops the service's references to the bars and pop-ups; nodes still held by the resource table
  // stay alive there.
  void shutdown() override {
    window_menus_.clear();
    app_menu_.reset();
    popups_.clear();
  }

 private:
  Result<Json> change_node(const Invocation& inv, NodeChange apply);
  Result<Json> new_node(const Invocation& inv);
  Result<NodePtr> make_node(const Invocation& inv, NodeKind kind);
  Result<Json> create_default(const Invocation& inv);
  Result<Json> remove_at(const Invocation& inv);
  Result<Json> popup(const Invocation& inv);
  Result<Json> set_window_menu(const Invocation& inv);
  Result<Json> set_app_menu(const Invocation& inv);
  Status show_everywhere_it_is(const App& app, const MenuNode& changed);
  void activated(App app, WindowId window, const MenuActivation& a);
  void follow(const WebviewWindow& window);
  // Ids made here count up from 1 for the service's lifetime: "menu-item-1", "menu-item-2", and so
  // on.
  std::string next_item_id() { return "menu-item-" + std::to_string(next_id_++); }

  // Loop thread only, like every command.
  std::map<WindowId, NodePtr> window_menus_;
  NodePtr app_menu_;
  std::map<WindowId, NodePtr> popups_;  // the last pop-up of each window
  // Source of the numbers in generated item ids, advanced once for each id made.
  uint64_t next_id_ = 1;
};

MenuService::MenuService() {
  // Queries need no service state, so each lambda captures only its function pointer.
  for (auto [name, read] : kNodeQueries)
    command(name, [read](const Invocation& inv) -> Result<Json> {
      FW_TRY(NodePtr node, node_arg(inv));
      return read(*node);
    });
  // Changes capture `this` as well, since `change_node` re-shows the menus that the service
  // records.
  for (auto [name, apply] : kNodeChanges)
    command(name, [this, apply](const Invocation& inv) { return change_node(inv, apply); });
  using Own = Result<Json> (MenuService::*)(const Invocation&);
  const std::pair<const char*, Own> own_commands[] = {
      {"new", &MenuService::new_node},
      {"create_default", &MenuService::create_default},
      {"remove_at", &MenuService::remove_at},
      {"popup", &MenuService::popup},
      {"set_as_window_menu", &MenuService::set_window_menu},
      {"set_as_app_menu", &MenuService::set_app_menu},
  };
  for (auto [name, own] : own_commands)
    command(name, [this, own](const Invocation& inv) { return (this->*own)(inv); });
  // These three take no service state and are registered as free functions.
  command("get", child_with_id);
  command("set_as_windows_menu_for_nsapp", without_effect);
  command("set_as_help_menu_for_nsapp", without_effect);
}

// If the change fails, nothing is re-shown. Pop-ups are not re-shown, only the window and
// application menu bars.
Result<Json> MenuService::change_node(const Invocation& inv, NodeChange apply) {
  FW_TRY(NodePtr node, node_arg(inv));
  FW_CHECK(apply(inv, *node));
  FW_CHECK(show_everywhere_it_is(inv.app(), *node));
  return nullptr;
}

Result<Json> MenuService::new_node(const Invocation& inv) {
  FW_TRY(NodeKind kind, arg<NodeKind>(inv, "kind"));
  FW_TRY(NodePtr node, make_node(inv, kind));
  FW_TRY(ResourceTable* table, resources_of(inv));
  return add_node(*table, node);
}

// The order matters: kind and id first, predefined defaults before `read_item_fields`, so
// page-given fields win, and children last, checked by `insert` against loops and the child limit.
Result<NodePtr> MenuService::make_node(const Invocation& inv, NodeKind kind) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->item.kind = item_kind_of(kind);
  FW_TRY(std::string id, bounded_text(inv, "id", arg_or<std::string>(inv, "id", "")));
  // An absent or empty "id" gets a generated one.
  node->item.id = id.empty() ? next_item_id() : std::move(id);
  if (kind == NodeKind::Predefined) FW_CHECK(read_predefined(inv, node->item));
  FW_CHECK(read_item_fields(inv, *node));
  // "items" is read only for containers; for other kinds any list given is ignored.
  if (node->is_container() && arg_present(inv, "items")) {
    FW_TRY(std::vector<NodePtr> children, nodes_arg(inv));
    FW_CHECK(node->insert(0, children));
  }
  return node;
}

Result<Json> MenuService::create_default(const Invocation& inv) {
  const PackageDetails& package = inv.app().package_info();
  std::vector<NodePtr> made;
  // Records each node it makes in `made`. Children are built as arguments before their parent's
  // call, so `made` holds every child before its parent and the bar last.
  const auto make = [&](NodeKind kind, std::string text, std::vector<NodePtr> children = {},
                        std::optional<PredefinedItem> predefined = std::nullopt) {
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->item.kind = item_kind_of(kind);
    node->item.id = next_item_id();
    node->item.text = std::move(text);
    if (predefined) take_predefined(node->item, *predefined);
    node->children = std::move(children);
    made.push_back(node);
    return node;
  };
  const auto p = [&](PredefinedItem item, std::string text = {}) { return make(NodeKind::Predefined, std::move(text), {}, item); };
  using P = PredefinedItem;
  // Made on its own so the About details can be filled before it is placed in the Help submenu.
  NodePtr about = p(P::About, "About " + package.package_name);
  about->item.about = AboutDetails{.name = package.package_name,
                                   .version = package.package_version.str(),
                                   .comments = std::string(package.package_description),
                                   .copyright = {},
                                   .license = {},
                                   .website = {},
                                   .authors = split_authors(package.package_authors),
                                   .icon = std::nullopt};
  make(NodeKind::Menu, "", {
      make(NodeKind::Submenu, "&File", {p(P::CloseWindow), p(P::Quit)}),
      make(NodeKind::Submenu, "&Edit", {p(P::Undo), p(P::Redo), p(P::Separator), p(P::Cut), p(P::Copy), p(P::Paste),
                                        p(P::Separator), p(P::SelectAll)}),
      make(NodeKind::Submenu, "&View", {p(P::Fullscreen)}),
      make(NodeKind::Submenu, "&Window", {p(P::Minimize), p(P::Maximize), p(P::Separator), p(P::CloseWindow)}),
      make(NodeKind::Submenu, "&Help", {about}),
  });
  // All or none: what was added before a full table refused a node is closed again.
  FW_TRY(ResourceTable* table, resources_of(inv));
  Json bar;
  for (size_t i = 0; i < made.size(); ++i) {
    Result<Json> added = add_node(*table, made[i]);
    if (!added) {
      // Closes every node added before the failing one, so the table is left as it was before the
      // call.
      for (size_t j = 0; j < i; ++j) (void)table->close(made[j]->rid);
      return std::move(added).error();
    }
    // Each node's result is overwritten by the next, so the value returned is the bar's {"rid",
    // "id"}.
    bar = std::move(*added);  // the bar is made last
  }
  return bar;
}

Result<Json> MenuService::remove_at(const Invocation& inv) {
  FW_TRY(NodePtr node, node_arg(inv));
  FW_CHECK(node->check_container());
  FW_TRY(double p, arg<double>(inv, "position"));
  auto& children = node->children;
  // A position out of range or fractional answers null instead of an error, and nothing changes:
  // with 3 children, 3 and 1.5 both give null.
  if (p < 0 || p >= static_cast<double>(children.size()) || p != static_cast<double>(static_cast<size_t>(p)))
    return nullptr;
  NodePtr removed = children[static_cast<size_t>(p)];
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(p));
  FW_CHECK(show_everywhere_it_is(inv.app(), *node));
  // The removed node stays a live resource, so its summary can be returned and it can be inserted
  // again later.
  return removed->summary();
}

Result<Json> MenuService::popup(const Invocation& inv) {
  FW_TRY(NodePtr node, node_arg(inv));
  // The model is built before the back end is looked up, so a tree that is too deep or too large
  // is refused even where no menus are shown.
  FW_CHECK(node->check_container());
  FW_TRY(WebviewWindow window, window_arg(inv));
  FW_TRY(std::optional<MenuPosition> at, popup_position_arg(inv));
  FW_TRY(MenuModel model, node->model());
  FW_TRY(MenuBackend* backend, menu_backend(inv));
  FW_CHECK(backend->popup(window.id(), model, at));
  // `follow` runs before the pop-up is recorded, since it skips windows that already have an
  // entry.
  follow(window);
  // Only the latest pop-up of each window is kept, and it is searched only when the bar lacks the
  // picked item.
  popups_[window.id()] = node;
  return nullptr;
}

// A window's menus go with it. Called before a menu of the window is kept, so that a window that
// holds none yet is the one to follow.
void MenuService::follow(const WebviewWindow& window) {
  // A window with a menu bar or pop-up on record already has a listener, so each window gets at
  // most one; on destruction both records are erased.
  if (window_menus_.contains(window.id()) || popups_.contains(window.id())) return;
  window.on_window_event([this, id = window.id()](const WindowEvent& e) {
    if (e.kind != WindowEventKind::Destroyed) return;
    window_menus_.erase(id);
    popups_.erase(id);
  });
}

Status MenuService::show_everywhere_it_is(const App& app, const MenuNode& changed) {
  MenuBackend* backend = app.menus();
  // Without a back end there is nothing to redraw, and the change is still kept in the nodes.
  if (!backend) return {};
  for (const auto& [window, menu] : window_menus_) {
    // `reaches` also matches the bar itself, so a change to the bar redraws it. The whole bar's
    // model is rebuilt, not just the changed part.
    if (!menu->reaches(&changed)) continue;
    FW_TRY(MenuModel model, menu->model());
    // The first window whose update fails ends the loop, and the later windows and the application
    // menu are left as they were.
    FW_CHECK(backend->set_window_menu(window, model));
  }
  if (app_menu_ && app_menu_->reaches(&changed)) {
    FW_TRY(MenuModel model, app_menu_->model());
    backend->set_app_menu(model);
  }
  return {};
}

Result<Json> MenuService::set_window_menu(const Invocation& inv) {
  FW_TRY(NodePtr node, menu_bar_arg(inv));
  FW_TRY(WebviewWindow window, window_arg(inv));
  FW_TRY(MenuModel model, node->model());
  FW_TRY(MenuBackend* backend, menu_backend(inv));
  FW_CHECK(backend->set_window_menu(window.id(), model));
  follow(window);
  // Records the new bar and returns the one it replaced as a summary, or null when the window had
  // none.
  NodePtr previous = std::exchange(window_menus_[window.id()], node);
  return previous ? previous->summary() : Json(nullptr);
}

Result<Json> MenuService::set_app_menu(const Invocation& inv) {
  FW_TRY(NodePtr node, menu_bar_arg(inv));
  FW_TRY(MenuModel model, node->model());
  FW_TRY(MenuBackend* backend, menu_backend(inv));
  backend->set_app_menu(model);
  // Like `set_window_menu`, answers with the replaced application menu or null.
  NodePtr previous = std::exchange(app_menu_, node);
  return previous ? previous->summary() : Json(nullptr);
}

void MenuService::activated(App app, WindowId window, const MenuActivation& a) {
  auto own = window_menus_.find(window);
  // A window's own bar hides the application menu, so only one of the two is searched.
  const NodePtr& bar = own != window_menus_.end() ? own->second : app_menu_;
  auto popup = popups_.find(window);
  MenuNode* node = find_node(bar, a.item_id);
  if (!node && popup != popups_.end()) node = find_node(popup->second, a.item_id);
  // Not found in the bar or the last pop-up: nothing is done and no event is sent.
  if (!node) return;  // the menu changed while it was open
  auto label = app.window_label(window);
  // The window may have closed already; then Close Window and Hide do nothing.
  std::optional<WebviewWindow> w = label ? app.get_webview_window(*label) : std::nullopt;
  // The back end reports the new checked state; storing it keeps later models and `is_checked` in
  // step with what the user sees.
  if (node->kind == NodeKind::Check && a.checked) {
    node->item.checked = *a.checked;
    // The menu was shown, so it still renders; other windows showing it follow.
    (void)show_everywhere_it_is(app, *node);
  }
  // Predefined items send no event to pages; only Quit, Close Window and Hide are carried out
  // here.
  if (node->kind == NodeKind::Predefined) {
    switch (node->item.predefined) {
      case PredefinedItem::Quit: app.exit(0); break;
      case PredefinedItem::CloseWindow: if (w) (void)w->close(); break;
      case PredefinedItem::Hide: if (w) (void)w->hide(); break;
      default: break;  // carried out by the back end
    }
    return;
  }
  (void)app.emit(kMenuEvent, Json{{"id", node->item.id}});
}

}  // namespace

// Each call makes a fresh service with empty records and an id counter starting at 1.
std::unique_ptr<Service> make_menu_service() { return std::make_unique<MenuService>(); }

}  // namespace fw::core_services

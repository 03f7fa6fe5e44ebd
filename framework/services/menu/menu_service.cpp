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
constexpr size_t kMaxTextBytes = 1024;

struct PredefinedDefault {
  PredefinedItem item;
  std::string_view text;
  std::string_view accelerator;
};
constexpr PredefinedDefault kPredefinedDefaults[] = {
    {PredefinedItem::Separator, "", ""},          {PredefinedItem::Copy, "Copy", "Ctrl+C"},
    {PredefinedItem::Cut, "Cut", "Ctrl+X"},       {PredefinedItem::Paste, "Paste", "Ctrl+V"},
    {PredefinedItem::SelectAll, "Select All", "Ctrl+A"}, {PredefinedItem::Undo, "Undo", "Ctrl+Z"},
    {PredefinedItem::Redo, "Redo", "Ctrl+Shift+Z"}, {PredefinedItem::Minimize, "Minimize", ""},
    {PredefinedItem::Maximize, "Maximize", ""},   {PredefinedItem::Fullscreen, "Toggle Full Screen", "F11"},
    {PredefinedItem::Hide, "Hide", ""},           {PredefinedItem::CloseWindow, "Close Window", "Ctrl+W"},
    {PredefinedItem::Quit, "Quit", "Ctrl+Q"},     {PredefinedItem::About, "About", ""},
};

Result<std::string> bounded_text(const Invocation& inv, std::string_view key, Result<std::string> text) {
  return at_most_bytes(inv, key, std::move(text), kMaxTextBytes, "text");
}

Result<std::optional<Accelerator>> accelerator_arg(const Invocation& inv) {
  auto text = bounded_text(inv, "accelerator", arg_or<std::string>(inv, "accelerator", ""));
  if (!text) return text.error();
  if (text->empty()) return std::optional<Accelerator>{};
  auto a = parse_accelerator(*text);
  if (!a) return arg_refused(inv, "accelerator", a.error().message);
  return std::optional<Accelerator>(*a);
}

Result<std::optional<Image>> icon_arg(const Invocation& inv) {
  if (!arg_present(inv, "icon")) return std::optional<Image>{};
  auto image = read_image_arg(inv, "icon");
  if (!image) return image.error();
  return std::optional<Image>(std::move(*image));
}

std::vector<std::string> split_authors(std::string_view authors) {
  std::vector<std::string> out;
  std::istringstream in{std::string(authors)};
  for (std::string a; std::getline(in, a, ':');)
    if (!a.empty()) out.push_back(a);
  return out;
}

Result<AboutDetails> about_arg(const Invocation& inv) {
  static const Json no_details = Json::object();
  auto v = arg_present(inv, "about") ? arg_value(inv, "about") : Result<const Json&>(no_details);
  if (!v) return v.error();
  if (!v->is_object()) return arg_refused(inv, "about", invalid_type(*v, "a map").message);
  AboutDetails about;
  for (auto [key, field] : {std::pair{"name", &about.name}, std::pair{"version", &about.version},
                            std::pair{"comments", &about.comments}, std::pair{"copyright", &about.copyright},
                            std::pair{"license", &about.license}, std::pair{"website", &about.website}}) {
    auto text = read_field_or<std::string>(*v, key, "");
    if (!text || text->size() > kMaxTextBytes)
      return arg_refused(inv, "about", text ? "`" + std::string(key) + "`: too long" : text.error().message);
    *field = std::move(*text);
  }
  auto authors = read_field_or<std::vector<std::string>>(*v, "authors", {});
  if (!authors) return arg_refused(inv, "about", authors.error().message);
  about.authors = std::move(*authors);
  return about;
}

Result<NodePtr> node_arg(const Invocation& inv, std::string_view key = "rid") {
  auto rid = arg_resource_id(inv, key);
  if (!rid) return rid.error();
  ResourceTable* table = resource_table(inv.app());
  if (!table) return error("the resources service is not registered");
  return table->get<MenuNode>(*rid, "a menu or menu item");
}

Result<std::vector<NodePtr>> nodes_arg(const Invocation& inv) {
  auto v = arg_value(inv, "items");
  if (!v) return v.error();
  if (!v->is_array()) return arg_refused(inv, "items", invalid_type(*v, "a list of resource ids").message);
  ResourceTable* table = resource_table(inv.app());
  if (!table) return error("the resources service is not registered");
  // One more than any menu holds is enough for the menu to refuse the call with its own limit text.
  const auto& list = v->get_ref<const Json::array_t&>();
  std::vector<NodePtr> nodes;
  for (const Json& rid : std::span(list).first(std::min(list.size(), MenuNode::kMaxChildren + 1))) {
    if (!rid.is_number_unsigned() || rid.get<uint64_t>() == 0 || rid.get<uint64_t>() > UINT32_MAX)
      return arg_refused(inv, "items", invalid_type(rid, "a resource id").message);
    auto node = table->get<MenuNode>(rid.get<uint32_t>(), "a menu or menu item");
    if (!node) return node.error();
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

// The window named by "window", else the calling one.
Result<WebviewWindow> window_arg(const Invocation& inv) {
  auto label = arg_or<std::string>(inv, "window", "");
  if (!label) return label.error();
  if (label->empty()) return inv.message.webview;
  auto w = inv.app().get_webview_window(*label);
  if (!w) return error("window `" + *label + "` not found");
  return *w;
}

Result<MenuBackend*> menu_backend(const Invocation& inv) {
  if (MenuBackend* m = inv.app().menus()) return m;
  return error("this back end shows no menus");
}

Status check_container(const MenuNode& node) {
  if (node.is_container()) return {};
  return error("resource " + std::to_string(node.rid) + " is not a menu or submenu");
}

class MenuService : public Service {
 public:
  MenuService();
  std::string_view name() const override { return "menu"; }
  Status initialize(App& app, const Json&) override {
    if (MenuBackend* m = app.menus())
      m->set_handler([this, weak = WeakApp(app)](WindowId w, const MenuActivation& a) {
        if (auto live = weak.lock()) activated(*live, w, a);
      });
    return {};
  }
  void shutdown() override {
    window_menus_.clear();
    app_menu_.reset();
    popups_.clear();
  }

 private:
  Result<NodePtr> make_node(const Invocation& inv, NodeKind kind);
  Result<Json> add(const Invocation& inv, NodePtr node);
  Result<Json> create_default(const Invocation& inv);
  Status show_everywhere_it_is(const App& app, const MenuNode& changed);
  Result<Json> set_window_menu(const Invocation& inv);
  Result<Json> set_app_menu(const Invocation& inv);
  void activated(App app, WindowId window, const MenuActivation& a);
  // A change to one node, shown wherever the node is.
  template <class F>
  DeferredHandler change(F apply) {
    return [this, apply](Invocation inv) {
      auto node = node_arg(inv);
      if (!node) return inv.resolver.reject(node.error().message);
      if (Status s = apply(inv, **node); !s) return inv.resolver.reject(s.error().message);
      answer(inv, show_everywhere_it_is(inv.app(), **node));
    };
  }
  // A query of one node.
  template <class F>
  DeferredHandler query(F read) {
    return [read](Invocation inv) {
      auto node = node_arg(inv);
      answer(inv, node ? read(**node) : Result<Json>(node.error()));
    };
  }

  // Loop thread only, like every command.
  std::map<WindowId, NodePtr> window_menus_;
  NodePtr app_menu_;
  std::map<WindowId, NodePtr> popups_;  // the last pop-up of each window
  uint64_t next_id_ = 1;
};

Result<Json> text_of(const MenuNode& n) {
  if (n.kind == NodeKind::Menu) return error("menu " + std::to_string(n.rid) + " has no text");
  return Json(n.item.text);
}
Result<Json> enabled_of(const MenuNode& n) {
  if (n.kind == NodeKind::Menu) return error("menu " + std::to_string(n.rid) + " cannot be enabled or disabled");
  return Json(n.item.enabled);
}
Result<Json> checked_of(const MenuNode& n) {
  if (n.kind != NodeKind::Check) return error("menu item " + std::to_string(n.rid) + " is not a check item");
  return Json(n.item.checked);
}

MenuService::MenuService() {
  deferred_command("new", [this](Invocation inv) {
    auto kind = arg<NodeKind>(inv, "kind");
    auto node = kind ? make_node(inv, *kind) : Result<NodePtr>(kind.error());
    answer(inv, node ? add(inv, std::move(*node)) : Result<Json>(node.error()));
  });
  deferred_command("create_default", [this](Invocation inv) { answer(inv, create_default(inv)); });
  const auto inserting = [this](bool at_end, bool at_start) {
    return change([at_end, at_start](const Invocation& inv, MenuNode& node) -> Status {
      if (Status s = check_container(node); !s) return s;
      auto nodes = nodes_arg(inv);
      if (!nodes) return nodes.error();
      size_t position = at_end ? node.children.size() : 0;
      if (!at_end && !at_start) {
        auto p = arg<double>(inv, "position");
        if (!p) return p.error();
        if (*p < 0 || *p != static_cast<double>(static_cast<size_t>(*p)))
          return arg_refused(inv, "position", "a whole number from 0");
        position = static_cast<size_t>(*p);
      }
      return node.insert(position, *nodes);
    });
  };
  deferred_command("append", inserting(true, false));
  deferred_command("prepend", inserting(false, true));
  deferred_command("insert", inserting(false, false));
  deferred_command("remove", change([](const Invocation& inv, MenuNode& node) -> Status {
    if (Status s = check_container(node); !s) return s;
    auto item = node_arg(inv, "item");
    if (!item) return item.error();
    auto it = std::find(node.children.begin(), node.children.end(), *item);
    if (it == node.children.end())
      return error("menu item " + std::to_string((*item)->rid) + " is not in menu " + std::to_string(node.rid));
    node.children.erase(it);
    return {};
  }));
  deferred_command("remove_at", [this](Invocation inv) {
    auto node = node_arg(inv);
    if (!node) return inv.resolver.reject(node.error().message);
    auto p = arg<double>(inv, "position");
    if (Status s = check_container(**node); !s) return inv.resolver.reject(s.error().message);
    if (!p) return inv.resolver.reject(p.error().message);
    auto& children = (*node)->children;
    if (*p < 0 || *p >= static_cast<double>(children.size()) || *p != static_cast<double>(static_cast<size_t>(*p)))
      return inv.resolver.resolve(nullptr);
    NodePtr removed = children[static_cast<size_t>(*p)];
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(*p));
    if (Status s = show_everywhere_it_is(inv.app(), **node); !s) return inv.resolver.reject(s.error().message);
    inv.resolver.resolve(removed->summary());
  });
  deferred_command("items", query([](const MenuNode& n) -> Result<Json> {
    if (Status s = check_container(n); !s) return s.error();
    Json out = Json::array();
    for (const auto& child : n.children) out.push_back(child->summary());
    return out;
  }));
  deferred_command("get", [](Invocation inv) {
    auto node = node_arg(inv);
    auto id = node ? arg<std::string>(inv, "id") : Result<std::string>(node.error());
    if (!id) return inv.resolver.reject(id.error().message);
    if (Status s = check_container(**node); !s) return inv.resolver.reject(s.error().message);
    for (const auto& child : (*node)->children)
      if (child->item.id == *id) return inv.resolver.resolve(child->summary());
    inv.resolver.resolve(nullptr);
  });
  deferred_command("popup", [this](Invocation inv) {
    auto node = node_arg(inv);
    if (!node) return inv.resolver.reject(node.error().message);
    if (Status s = check_container(**node); !s) return inv.resolver.reject(s.error().message);
    auto window = window_arg(inv);
    if (!window) return inv.resolver.reject(window.error().message);
    std::optional<MenuPosition> at;
    if (auto v = arg_value(inv, "at"); arg_present(inv, "at") && v) {
      auto x = read_field<double>(*v, "x");
      auto y = x ? read_field<double>(*v, "y") : x;
      if (!y) return inv.resolver.reject(arg_refused(inv, "at", y.error().message).message);
      at = MenuPosition{*x, *y};
    }
    auto model = (*node)->model();
    auto backend = model ? menu_backend(inv) : Result<MenuBackend*>(model.error());
    if (!backend) return inv.resolver.reject(backend.error().message);
    if (Status s = (*backend)->popup(window->id(), *model, at); !s) return inv.resolver.reject(s.error().message);
    popups_[window->id()] = *node;
    inv.resolver.resolve(nullptr);
  });
  deferred_command("set_as_window_menu", [this](Invocation inv) { answer(inv, set_window_menu(inv)); });
  deferred_command("set_as_app_menu", [this](Invocation inv) { answer(inv, set_app_menu(inv)); });
  // Menus of the macOS application object: Linux has neither, so these answer without effect.
  deferred_command("set_as_windows_menu_for_nsapp", [](Invocation inv) {
    auto node = node_arg(inv);
    answer(inv, node ? Status() : Status(node.error()));
  });
  deferred_command("set_as_help_menu_for_nsapp", [](Invocation inv) {
    auto node = node_arg(inv);
    answer(inv, node ? Status() : Status(node.error()));
  });
  deferred_command("text", query(text_of));
  deferred_command("is_enabled", query(enabled_of));
  deferred_command("is_checked", query(checked_of));
  deferred_command("set_text", change([](const Invocation& inv, MenuNode& node) -> Status {
    if (auto t = text_of(node); !t) return t.error();
    auto text = bounded_text(inv, "text", arg<std::string>(inv, "text"));
    if (!text) return text.error();
    node.item.text = std::move(*text);
    return {};
  }));
  deferred_command("set_enabled", change([](const Invocation& inv, MenuNode& node) -> Status {
    if (auto e = enabled_of(node); !e) return e.error();
    auto enabled = arg<bool>(inv, "enabled");
    if (!enabled) return enabled.error();
    node.item.enabled = *enabled;
    return {};
  }));
  deferred_command("set_checked", change([](const Invocation& inv, MenuNode& node) -> Status {
    if (auto c = checked_of(node); !c) return c.error();
    auto checked = arg<bool>(inv, "checked");
    if (!checked) return checked.error();
    node.item.checked = *checked;
    return {};
  }));
  deferred_command("set_accelerator", change([](const Invocation& inv, MenuNode& node) -> Status {
    if (node.kind == NodeKind::Menu || node.kind == NodeKind::Submenu)
      return error("menu " + std::to_string(node.rid) + " takes no accelerator");
    auto a = accelerator_arg(inv);
    if (!a) return a.error();
    node.item.accelerator = *a;
    return {};
  }));
  deferred_command("set_icon", change([](const Invocation& inv, MenuNode& node) -> Status {
    if (node.kind == NodeKind::Menu) return error("menu " + std::to_string(node.rid) + " takes no icon");
    auto icon = icon_arg(inv);
    if (!icon) return icon.error();
    node.item.icon = std::move(*icon);
    return {};
  }));
}

Result<NodePtr> MenuService::make_node(const Invocation& inv, NodeKind kind) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  MenuItem& item = node->item;
  item.kind = kind == NodeKind::Check        ? MenuItemKind::Check
              : kind == NodeKind::Predefined ? MenuItemKind::Predefined
              : kind == NodeKind::Item       ? MenuItemKind::Item
                                             : MenuItemKind::Submenu;
  auto id = bounded_text(inv, "id", arg_or<std::string>(inv, "id", ""));
  if (!id) return id.error();
  item.id = id->empty() ? "menu-item-" + std::to_string(next_id_++) : std::move(*id);
  if (kind == NodeKind::Predefined) {
    auto which = arg<PredefinedItem>(inv, "item");
    if (!which) return which.error();
    item.predefined = *which;
    const PredefinedDefault& d = kPredefinedDefaults[static_cast<size_t>(*which)];
    item.text = std::string(d.text);
    if (!d.accelerator.empty()) item.accelerator = parse_accelerator(d.accelerator).value();
    if (*which == PredefinedItem::About) {
      auto about = about_arg(inv);
      if (!about) return about.error();
      item.about = std::move(*about);
      if (!item.about.name.empty()) item.text = "About " + item.about.name;
    }
  }
  auto text = bounded_text(inv, "text", arg_or<std::string>(inv, "text", item.text));
  auto enabled = text ? arg_or<bool>(inv, "enabled", true) : Result<bool>(text.error());
  auto checked = enabled ? arg_or<bool>(inv, "checked", false) : Result<bool>(enabled.error());
  if (!checked) return checked.error();
  item.text = std::move(*text);
  item.enabled = *enabled;
  item.checked = kind == NodeKind::Check && *checked;
  if (kind != NodeKind::Menu && kind != NodeKind::Submenu) {
    auto a = accelerator_arg(inv);
    if (!a) return a.error();
    if (*a) item.accelerator = *a;
  }
  if (kind != NodeKind::Menu) {
    auto icon = icon_arg(inv);
    if (!icon) return icon.error();
    item.icon = std::move(*icon);
  }
  if (node->is_container()) {
    if (arg_present(inv, "items")) {
      auto children = nodes_arg(inv);
      if (!children) return children.error();
      if (Status s = node->insert(0, *children); !s) return s.error();
    }
  }
  return node;
}

Result<Json> MenuService::add(const Invocation& inv, NodePtr node) {
  ResourceTable* table = resource_table(inv.app());
  if (!table) return error("the resources service is not registered");
  auto rid = table->add(node);
  if (!rid) return rid.error();
  node->rid = *rid;
  return Json{{"rid", *rid}, {"id", node->item.id}};
}

Result<Json> MenuService::create_default(const Invocation& inv) {
  const PackageDetails& package = inv.app().package_info();
  std::vector<NodePtr> made;
  const auto make = [&](NodeKind kind, std::string text, std::vector<NodePtr> children = {},
                        std::optional<PredefinedItem> predefined = std::nullopt) {
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->item.kind = kind == NodeKind::Predefined ? MenuItemKind::Predefined : MenuItemKind::Submenu;
    node->item.id = "menu-item-" + std::to_string(next_id_++);
    node->item.text = std::move(text);
    if (predefined) {
      const PredefinedDefault& d = kPredefinedDefaults[static_cast<size_t>(*predefined)];
      node->item.predefined = *predefined;
      if (node->item.text.empty()) node->item.text = std::string(d.text);
      if (!d.accelerator.empty()) node->item.accelerator = parse_accelerator(d.accelerator).value();
    }
    node->children = std::move(children);
    made.push_back(node);
    return node;
  };
  const auto p = [&](PredefinedItem item, std::string text = {}) { return make(NodeKind::Predefined, std::move(text), {}, item); };
  using P = PredefinedItem;
  NodePtr about = p(P::About, "About " + package.package_name);
  about->item.about = AboutDetails{.name = package.package_name,
                                   .version = package.package_version.str(),
                                   .comments = std::string(package.package_description),
                                   .copyright = {},
                                   .license = {},
                                   .website = {},
                                   .authors = split_authors(package.package_authors),
                                   .icon = std::nullopt};
  NodePtr bar = make(NodeKind::Menu, "", {
      make(NodeKind::Submenu, "&File", {p(P::CloseWindow), p(P::Quit)}),
      make(NodeKind::Submenu, "&Edit", {p(P::Undo), p(P::Redo), p(P::Separator), p(P::Cut), p(P::Copy), p(P::Paste),
                                        p(P::Separator), p(P::SelectAll)}),
      make(NodeKind::Submenu, "&View", {p(P::Fullscreen)}),
      make(NodeKind::Submenu, "&Window", {p(P::Minimize), p(P::Maximize), p(P::Separator), p(P::CloseWindow)}),
      make(NodeKind::Submenu, "&Help", {about}),
  });
  bar->item.kind = MenuItemKind::Submenu;
  Json result;
  for (const auto& node : made) {
    auto r = add(inv, node);
    if (!r) return r;
    result = *r;  // the bar is made last
  }
  return result;
}

Status MenuService::show_everywhere_it_is(const App& app, const MenuNode& changed) {
  MenuBackend* backend = app.menus();
  if (!backend) return {};
  for (const auto& [window, menu] : window_menus_) {
    if (!menu->reaches(&changed)) continue;
    auto model = menu->model();
    if (!model) return model.error();
    if (Status s = backend->set_window_menu(window, *model); !s) return s;
  }
  if (app_menu_ && app_menu_->reaches(&changed)) {
    auto model = app_menu_->model();
    if (!model) return model.error();
    backend->set_app_menu(*model);
  }
  return {};
}

Result<Json> MenuService::set_window_menu(const Invocation& inv) {
  auto node = node_arg(inv);
  if (!node) return node.error();
  if ((*node)->kind != NodeKind::Menu) return error("resource " + std::to_string((*node)->rid) + " is not a menu");
  auto window = window_arg(inv);
  if (!window) return window.error();
  auto model = (*node)->model();
  auto backend = model ? menu_backend(inv) : Result<MenuBackend*>(model.error());
  if (!backend) return backend.error();
  if (Status s = (*backend)->set_window_menu(window->id(), *model); !s) return s.error();
  NodePtr previous = std::exchange(window_menus_[window->id()], *node);
  if (!previous) {  // the menu goes with its window
    window->on_window_event([this, id = window->id()](const WindowEvent& e) {
      if (e.kind == WindowEventKind::Destroyed) window_menus_.erase(id), popups_.erase(id);
    });
  }
  return previous ? previous->summary() : Json(nullptr);
}

Result<Json> MenuService::set_app_menu(const Invocation& inv) {
  auto node = node_arg(inv);
  if (!node) return node.error();
  if ((*node)->kind != NodeKind::Menu) return error("resource " + std::to_string((*node)->rid) + " is not a menu");
  auto model = (*node)->model();
  auto backend = model ? menu_backend(inv) : Result<MenuBackend*>(model.error());
  if (!backend) return backend.error();
  (*backend)->set_app_menu(*model);
  NodePtr previous = std::exchange(app_menu_, *node);
  return previous ? previous->summary() : Json(nullptr);
}

MenuNode* find_node(const NodePtr& root, std::string_view id) { return root ? root->find_item(id) : nullptr; }

void MenuService::activated(App app, WindowId window, const MenuActivation& a) {
  auto own = window_menus_.find(window);
  const NodePtr& bar = own != window_menus_.end() ? own->second : app_menu_;
  auto popup = popups_.find(window);
  MenuNode* node = find_node(bar, a.item_id);
  if (!node && popup != popups_.end()) node = find_node(popup->second, a.item_id);
  if (!node) return;  // the menu changed while it was open
  auto label = app.window_label(window);
  std::optional<WebviewWindow> w = label ? app.get_webview_window(*label) : std::nullopt;
  if (node->kind == NodeKind::Check && a.checked) {
    node->item.checked = *a.checked;
    // The menu was shown, so it still renders; other windows showing it follow.
    (void)show_everywhere_it_is(app, *node);
  }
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

std::unique_ptr<Service> make_menu_service() { return std::make_unique<MenuService>(); }

}  // namespace fw::core_services

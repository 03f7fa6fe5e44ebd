#pragma once
// A menu as a value: what the back end renders for a menu bar or a pop-up menu. The menu service
// owns the live model and hands the back end a fresh value after every change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app/image.hpp"
#include "framework/app/json_read.hpp"
#include "framework/base/accelerator.hpp"
#include "framework/base/result.hpp"

namespace fw {

enum class MenuItemKind { Submenu, Item, Check, Predefined };

// Items whose action the system knows; on Linux the back end carries out the editing and window
// ones itself and reports the others (quit, close, hide) to the menu service.
enum class PredefinedItem {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, Hide, CloseWindow, Quit, About,
};

struct AboutDetails {
  std::string name, version, comments, copyright, license, website;
  std::vector<std::string> authors;
  std::optional<Image> icon;
  bool operator==(const AboutDetails&) const = default;
};

struct MenuItem {
  std::string id;
  MenuItemKind kind = MenuItemKind::Item;
  std::string text;  // "&" marks the mnemonic, "&&" is a plain "&"
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<Image> icon;
  PredefinedItem predefined = PredefinedItem::Separator;
  AboutDetails about;
  std::vector<MenuItem> items;  // of a submenu
  bool operator==(const MenuItem&) const = default;
};

struct MenuModel {
  std::string id;
  std::vector<MenuItem> items;
  bool operator==(const MenuModel&) const = default;
};

// Finds the item with this id anywhere in the tree.
const MenuItem* find_menu_item(const std::vector<MenuItem>& items, std::string_view id);

template <>
struct EnumNames<PredefinedItem> {
  using P = PredefinedItem;
  static constexpr std::pair<std::string_view, P> names[] = {
      {"separator", P::Separator}, {"copy", P::Copy},       {"cut", P::Cut},
      {"paste", P::Paste},         {"selectAll", P::SelectAll}, {"undo", P::Undo},
      {"redo", P::Redo},           {"minimize", P::Minimize},   {"maximize", P::Maximize},
      {"fullscreen", P::Fullscreen}, {"hide", P::Hide},         {"closeWindow", P::CloseWindow},
      {"quit", P::Quit},           {"about", P::About},
  };
};

}  // namespace fw

#include "framework/app/menu_model.hpp"

#include <algorithm>
#include <cctype>

namespace fw {
namespace {

// Our name of a key, then the toolkit's.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {"Enter", "Return"},   {"Tab", "Tab"},        {"Space", "space"},       {"Backspace", "BackSpace"},
    {"Delete", "Delete"},  {"Escape", "Escape"},  {"Insert", "Insert"},     {"Home", "Home"},
    {"End", "End"},        {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"}, {"Up", "Up"},
    {"Down", "Down"},      {"Left", "Left"},      {"Right", "Right"},       {"Plus", "plus"},
    {"Minus", "minus"},    {"Comma", "comma"},    {"Period", "period"},     {"Slash", "slash"},
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The key in its canonical spelling, or "" when it is none we know.
std::string canonical_key(std::string_view key) {
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  const std::string k = lower(key);
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    const int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24 && k[1] != '0') return "F" + std::to_string(n);
  }
  for (const auto& [name, toolkit] : kNamedKeys)
    if (lower(name) == k) return std::string(name);
  return "";
}

}  // namespace

std::string MenuAccelerator::text() const {
  std::string out;
  for (auto [on, name] : {std::pair{control, "Ctrl"}, std::pair{super, "Super"}, std::pair{alt, "Alt"}, std::pair{shift, "Shift"}})
    if (on) out += std::string(name) + "+";
  return out + key;
}

Result<MenuAccelerator> parse_menu_accelerator(std::string_view text) {
  const auto invalid = [&](std::string_view why) {
    return error("invalid accelerator \"" + std::string(text) + "\": " + std::string(why));
  };
  if (text.empty() || text.size() > 64) return invalid("expected one to 64 characters");
  MenuAccelerator a;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    const std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (plus == std::string_view::npos) {
      a.key = canonical_key(part);
      if (a.key.empty()) return invalid("unknown key \"" + std::string(part) + "\"");
      return a;
    }
    const std::string m = lower(part);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
      a.control = true;
    } else if (m == "cmd" || m == "command" || m == "super" || m == "meta") {
      a.super = true;
    } else if (m == "alt" || m == "option") {
      a.alt = true;
    } else if (m == "shift") {
      a.shift = true;
    } else {
      return invalid("unknown modifier \"" + std::string(part) + "\"");
    }
    start = plus + 1;
  }
}

std::string_view toolkit_key_name(std::string_view key) {
  for (const auto& [name, toolkit] : kNamedKeys)
    if (name == key) return toolkit;
  return key;
}

const MenuItem* find_menu_item(const std::vector<MenuItem>& items, std::string_view id) {
  for (const MenuItem& item : items) {
    if (item.id == id) return &item;
    if (const MenuItem* inner = find_menu_item(item.items, id)) return inner;
  }
  return nullptr;
}

}  // namespace fw

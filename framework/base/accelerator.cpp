/*
 * Parses shortcut texts into an Accelerator and writes one back as text. parse_accelerator splits
 * the text at every "+", trims spaces from each part, reads every part but the last as a modifier
 * through kModifiers and the last as the key through key_code. key_code tries the named keys first
 * and then letters, digits, numpad digits and F keys. Modifiers are ORed into one byte, so "Ctrl"
 * and "CommandOrControl" give the same bit, and str() always writes the bits in the fixed order of
 * kModifierNames.
 */
#include "framework/base/accelerator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace fw {
namespace {

struct Name {
  std::string_view text;  // lower case
  uint8_t modifier;
};
// Each entry is compared with the token after lowering, so entries must stay lower case; several
// spellings share a bit, so two of them in one text count as a repeat.
constexpr std::array<Name, 13> kModifiers{{
    {"shift", kShift},
    {"control", kControl},
    {"ctrl", kControl},
    {"commandorcontrol", kControl},
    {"commandorctrl", kControl},
    {"cmdorctrl", kControl},
    {"cmdorcontrol", kControl},
    {"alt", kAlt},
    {"option", kAlt},
    {"super", kSuper},
    {"meta", kSuper},
    {"command", kSuper},
    {"cmd", kSuper},
}};
// The order here is the order str() writes modifiers in; modifiers 3 (Shift and Control) always
// print as "Shift+Control+", whatever order the text used.
constexpr std::array<std::pair<uint8_t, std::string_view>, 4> kModifierNames{
    {{kShift, "Shift"}, {kControl, "Control"}, {kAlt, "Alt"}, {kSuper, "Super"}}};

struct NamedKey {
  std::string_view code;
  std::vector<std::string_view> aliases;  // lower case, besides the code itself
};
// Built once on first call and shared afterwards; a token matches an entry when it equals the code
// in lower case, such as "arrowup", or one of its aliases exactly.
const std::vector<NamedKey>& named_keys() {
  static const std::vector<NamedKey> keys{
      {"Space", {}},
      {"Enter", {"return"}},
      {"Tab", {}},
      {"Escape", {"esc"}},
      {"Backspace", {}},
      {"Delete", {"del"}},
      {"Insert", {"ins"}},
      {"Home", {}},
      {"End", {}},
      {"PageUp", {}},
      {"PageDown", {}},
      {"ArrowUp", {"up"}},
      {"ArrowDown", {"down"}},
      {"ArrowLeft", {"left"}},
      {"ArrowRight", {"right"}},
      {"Minus", {"-"}},
      {"Plus", {}},  // "+" joins the parts
      {"Equal", {"="}},
      {"BracketLeft", {"["}},
      {"BracketRight", {"]"}},
      {"Backslash", {"\\"}},
      {"Semicolon", {";"}},
      {"Quote", {"'"}},
      {"Comma", {","}},
      {"Period", {"."}},
      {"Slash", {"/"}},
      {"Backquote", {"`"}},
      {"NumpadAdd", {"numadd"}},
      {"NumpadSubtract", {"numsub"}},
      {"NumpadMultiply", {"nummult"}},
      {"NumpadDivide", {"numdiv"}},
      {"NumpadDecimal", {"numdec"}},
      {"NumpadEnter", {}},
      {"PrintScreen", {}},
      {"Pause", {}},
      {"AudioVolumeUp", {"volumeup"}},
      {"AudioVolumeDown", {"volumedown"}},
      {"AudioVolumeMute", {"volumemute"}},
      {"MediaPlayPause", {}},
      {"MediaStop", {}},
      {"MediaTrackNext", {}},
      {"MediaTrackPrevious", {}},
  };
  return keys;
}

// Only ASCII A to Z change; every other byte, UTF-8 included, passes through as it is.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only spaces are trimmed, so a tab stays in the token and makes it unknown.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "k" or "keyk", "1" or "digit1", "f1" to "f24", "numpad1" or "num1".
std::string numbered_key(const std::string& name) {
  // Expects a lower-cased name; returns an empty string when no form matches, which the caller
  // reads as an unknown key.
  auto rest_after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!name.starts_with(prefix)) return std::nullopt;
    return std::string_view(name).substr(prefix.size());
  };
  auto one_of = [](std::optional<std::string_view> s, char first, char last) {
    return s && s->size() == 1 && (*s)[0] >= first && (*s)[0] <= last;
  };
  std::string_view whole = name;
  // A bare letter: "k" becomes "KeyK".
  if (one_of(whole, 'a', 'z')) return "Key" + std::string(1, static_cast<char>(name[0] - 'a' + 'A'));
  if (auto s = rest_after("key"); one_of(s, 'a', 'z')) return "Key" + std::string(1, static_cast<char>((*s)[0] - 'a' + 'A'));
  if (one_of(whole, '0', '9')) return "Digit" + name;
  if (auto s = rest_after("digit"); one_of(s, '0', '9')) return "Digit" + std::string(*s);
  for (std::string_view prefix : {"numpad", "num"})
    if (auto s = rest_after(prefix); one_of(s, '0', '9')) return "Numpad" + std::string(*s);
  // One or two digits only, so std::stoi cannot throw; then 1 to 24 without a leading zero: "f05"
  // is refused though stoi gives 5, and "f25" fails the range.
  if (auto s = rest_after("f"); s && !s->empty() && s->size() <= 2 && std::all_of(s->begin(), s->end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    const int n = std::stoi(std::string(*s));
    if (n >= 1 && n <= 24 && (*s)[0] != '0') return "F" + std::to_string(n);
  }
  return {};
}

// Named keys win over numbered ones, so "-" is Minus; an empty result means no key matched.
std::string key_code(std::string_view token) {
  const std::string name = lower(token);
  for (const NamedKey& k : named_keys())
    if (name == lower(k.code) || std::find(k.aliases.begin(), k.aliases.end(), name) != k.aliases.end())
      return std::string(k.code);
  return numbered_key(name);
}

// Lowers the token once and compares it with every spelling in kModifiers; nothing when it names
// no modifier.
std::optional<uint8_t> modifier_of(std::string_view token) {
  const std::string name = lower(token);
  for (const Name& m : kModifiers)
    if (m.text == name) return m.modifier;
  return std::nullopt;
}

}  // namespace

// Modifiers 10 (Control and Super) with key "KeyK" give "Control+Super+KeyK"; with no modifiers it
// is the key alone.
std::string Accelerator::str() const {
  std::string out;
  for (const auto& [bit, name] : kModifierNames)
    if (modifiers & bit) out += std::string(name) + "+";
  return out + key;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  // The copy quoted in messages is cut to the limit, so no message carries more than
  // kMaxAcceleratorText bytes of the text.
  const std::string quoted = "`" + std::string(text.substr(0, kMaxAcceleratorText)) + "`";
  if (text.size() > kMaxAcceleratorText)
    return error("shortcut texts are at most " + std::to_string(kMaxAcceleratorText) + " bytes");
  std::vector<std::string_view> parts;
  // Every "+" ends a part, so "Ctrl++" gives "Ctrl", "" and "", and fails on the empty part; the
  // plus key is spelled "Plus".
  for (size_t start = 0;;) {
    const size_t plus = text.find('+', start);
    parts.push_back(trimmed(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // An empty or all-space text leaves exactly one empty part.
  if (parts.size() == 1 && parts[0].empty()) return error("the shortcut is empty");
  Accelerator accelerator;
  // All parts before the last must be modifiers, each bit at most once: "Ctrl+Control+K" fails
  // because both set kControl.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return error("empty part in shortcut " + quoted);
    auto m = modifier_of(parts[i]);
    if (!m) return error("unknown modifier `" + std::string(parts[i]) + "` in shortcut " + quoted);
    if (accelerator.modifiers & *m)
      return error("modifier `" + std::string(parts[i]) + "` appears twice in shortcut " + quoted);
    accelerator.modifiers |= *m;
  }
  const std::string_view last = parts.back();
  if (last.empty()) return error("empty part in shortcut " + quoted);
  // A text ending in a modifier, such as "Ctrl+Shift", gets this message instead of "unknown key".
  if (modifier_of(last)) return error("shortcut " + quoted + " has no key: the key comes last, after the modifiers");
  accelerator.key = key_code(last);
  if (accelerator.key.empty()) return error("unknown key `" + std::string(last) + "` in shortcut " + quoted);
  return accelerator;
}

}  // namespace fw

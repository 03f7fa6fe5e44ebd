#pragma once
// Keyboard shortcut texts such as "CommandOrControl+Shift+K": modifiers joined by "+", the key
// last, names read without regard to case. A pure function of the text; nothing of the platform.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

enum Modifier : uint8_t {
  kShift = 1,
  kControl = 2,  // also "CommandOrControl": this desktop's command key is Control
  kAlt = 4,
  kSuper = 8,  // "Super", "Meta", "Command"
};

struct Accelerator {
  uint8_t modifiers = 0;  // Modifier bits
  std::string key;        // the key's code name: "KeyK", "Digit1", "F5", "ArrowUp", "Space", ...
  auto operator<=>(const Accelerator&) const = default;
  // One text per accelerator, whatever spelling was parsed: "Control+Shift+KeyK".
  std::string str() const;
};

inline constexpr size_t kMaxAcceleratorText = 256;

Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace fw

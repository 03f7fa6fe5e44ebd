#pragma once
// System-wide keyboard shortcuts: keys grabbed from the desktop, which reach the application
// whichever program has the focus. Loop thread only.
#include <cstdint>
#include <functional>
#include <string_view>

#include "framework/base/accelerator.hpp"
#include "framework/base/result.hpp"

namespace fw {

inline constexpr std::string_view kShortcutTaken = "it is taken by another program";

enum class KeyState : uint8_t { Pressed, Released };

class GlobalShortcuts {
 public:
  using Listener = std::function<void(const Accelerator&, KeyState)>;

  virtual ~GlobalShortcuts() = default;
  // Receives every press and release of a grabbed shortcut.
  virtual void set_listener(Listener listener) = 0;
  // An error when the desktop refuses the grab, kShortcutTaken when another program holds it.
  virtual Status grab(const Accelerator& accelerator) = 0;
  virtual void release(const Accelerator& accelerator) = 0;
  virtual void release_all() = 0;
};

}  // namespace fw

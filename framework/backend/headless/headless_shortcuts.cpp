/*
 * Grabbing fails only for accelerators marked as held elsewhere. A press reaches the listener as
 * Pressed then Released, and only for grabbed accelerators.
 */
#include "framework/backend/headless/headless_shortcuts.hpp"

namespace fw {

Status HeadlessShortcuts::grab(const Accelerator& accelerator) {
  if (elsewhere_.contains(accelerator)) return error(std::string(kShortcutTaken));
  grabbed_.insert(accelerator);
  return {};
}

bool HeadlessShortcuts::press(const Accelerator& accelerator) {
  if (!grabbed_.contains(accelerator)) return false;
  if (listener_) {
    listener_(accelerator, KeyState::Pressed);
    listener_(accelerator, KeyState::Released);
  }
  return true;
}

}  // namespace fw

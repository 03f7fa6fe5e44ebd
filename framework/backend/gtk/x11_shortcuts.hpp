#pragma once
// Global shortcuts as passive key grabs on the X11 root window, through GDK's X connection: one grab
// per combination of the lock modifiers (Caps Lock, Num Lock, Scroll Lock), so a shortcut works
// whichever locks are on. Grab errors are caught synchronously.
#include <optional>
#include <vector>

#include "framework/app/global_shortcuts.hpp"

namespace fw::gtk {

class X11Shortcuts : public GlobalShortcuts {
 public:
  X11Shortcuts() = default;
  ~X11Shortcuts() override;
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  void set_listener(Listener listener) override { listener_ = std::move(listener); }
  Status grab(const Accelerator& accelerator) override;
  void release(const Accelerator& accelerator) override;
  void release_all() override;

  // Called from GDK's event filter with each X key event on the root window.
  bool key_event(unsigned keycode, unsigned state, bool pressed);
  // Whether the shortcut of this key is pressed and not yet released.
  bool holds(unsigned keycode) const { return held_ && held_->keycode == keycode; }

 private:
  struct Grab {
    Accelerator accelerator;
    unsigned keycode;
    unsigned modifiers;  // X modifier mask, without the locks
  };
  void ungrab(const Grab& g);

  Listener listener_;
  std::vector<Grab> grabs_;
  std::optional<Grab> held_;  // pressed and not yet released
  bool filter_installed_ = false;
};

}  // namespace fw::gtk

#include "framework/backend/gtk/x11_shortcuts.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>

#include "framework/backend/gtk/key_codes.hpp"
#include "framework/base/panic.hpp"

// Last: Xlib defines macros that would clash with the names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro; the framework's type is meant below

namespace fw::gtk {
namespace {

Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

unsigned modifier_mask(Display* display, unsigned keysym) { return XkbKeysymToModifiers(display, keysym); }

unsigned x_modifiers(Display* display, uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kControl) mask |= ControlMask;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kSuper) mask |= modifier_mask(display, XK_Super_L) ? modifier_mask(display, XK_Super_L) : Mod4Mask;
  return mask;
}

// Every combination of the lock modifiers this keyboard has.
std::vector<unsigned> lock_combinations(Display* display) {
  std::vector<unsigned> locks{LockMask};
  for (unsigned keysym : {XK_Num_Lock, XK_Scroll_Lock})
    if (unsigned m = modifier_mask(display, keysym); m && std::find(locks.begin(), locks.end(), m) == locks.end())
      locks.push_back(m);
  std::vector<unsigned> combinations;
  for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
    unsigned mask = 0;
    for (size_t i = 0; i < locks.size(); ++i)
      if (subset & (1u << i)) mask |= locks[i];
    combinations.push_back(mask);
  }
  return combinations;
}

unsigned all_locks(Display* display) {
  unsigned mask = 0;
  for (unsigned m : lock_combinations(display)) mask |= m;
  return mask;
}

// Without detectable auto-repeat, the server repeats a held key as a release and a press of the
// same key at the same time, the press already queued.
bool repeats(const XKeyEvent& release) {
  Display* display = release.display;
  if (!XEventsQueued(display, QueuedAfterReading)) return false;
  XEvent next;
  XPeekEvent(display, &next);
  return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  bool ours = false;
  catch_at_edge([&] {
    const XEvent* e = static_cast<XEvent*>(xevent);
    if (e->type != KeyPress && e->type != KeyRelease) return;
    if (e->xkey.window != e->xkey.root) return;
    auto* shortcuts = static_cast<X11Shortcuts*>(self);
    if (e->type == KeyRelease && shortcuts->holds(e->xkey.keycode) && repeats(e->xkey)) {
      ours = true;  // the key is still down
      return;
    }
    ours = shortcuts->key_event(e->xkey.keycode, e->xkey.state, e->type == KeyPress);
  });
  return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

// Runs `grabs` under an X error trap: the first error of the batch, synchronously, 0 for none.
template <class Fn>
int trapped(Fn grabs) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  grabs();
  return gdk_x11_display_error_trap_pop(display);
}

}  // namespace

X11Shortcuts::~X11Shortcuts() {
  if (filter_installed_) gdk_window_remove_filter(nullptr, on_x_event, this);
}

Status X11Shortcuts::grab(const Accelerator& accelerator) {
  Display* display = x_display();
  if (!display) return error("global shortcuts need an X11 display");
  const unsigned keysym = keysym_of(accelerator.key);
  const KeyCode keycode = keysym ? XKeysymToKeycode(display, keysym) : 0;
  if (!keycode) return error("the key " + accelerator.key + " is not on this keyboard");
  if (!filter_installed_) {
    gdk_window_add_filter(nullptr, on_x_event, this);
    filter_installed_ = true;
  }
  const Grab g{accelerator, keycode, x_modifiers(display, accelerator.modifiers)};
  const Window root = DefaultRootWindow(display);
  const int failure = trapped([&] {
    for (unsigned locks : lock_combinations(display))
      XGrabKey(display, keycode, g.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
  });
  if (failure) {
    ungrab(g);  // the combinations that did succeed
    if (failure == BadAccess) return error(std::string(kShortcutTaken));
    return error("the X server refused the key grab (error " + std::to_string(failure) + ")");
  }
  grabs_.push_back(g);
  return {};
}

void X11Shortcuts::ungrab(const Grab& g) {
  Display* display = x_display();
  if (!display) return;
  const Window root = DefaultRootWindow(display);
  (void)trapped([&] {
    for (unsigned locks : lock_combinations(display)) XUngrabKey(display, g.keycode, g.modifiers | locks, root);
  });
}

void X11Shortcuts::release(const Accelerator& accelerator) {
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.accelerator == accelerator; });
  if (it == grabs_.end()) return;
  ungrab(*it);
  held_.reset();
  grabs_.erase(it);
}

void X11Shortcuts::release_all() {
  for (const Grab& g : grabs_) ungrab(g);
  grabs_.clear();
  held_.reset();
}

bool X11Shortcuts::key_event(unsigned keycode, unsigned state, bool pressed) {
  Display* display = x_display();
  if (!display) return false;
  // A release belongs to the shortcut that was pressed, whatever modifiers were let go first.
  if (!pressed) {
    if (!held_ || held_->keycode != keycode) return false;
    const Accelerator released = held_->accelerator;
    held_.reset();
    if (listener_) listener_(released, KeyState::Released);
    return true;
  }
  // A held key repeats its press: the shortcut was pressed once and stays so until released.
  if (holds(keycode)) return true;
  const unsigned modifiers = state & ~all_locks(display) & (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask |
                                                            Mod4Mask | Mod5Mask);
  for (const Grab& g : grabs_) {
    if (g.keycode != keycode || g.modifiers != modifiers) continue;
    held_ = g;
    if (listener_) listener_(g.accelerator, KeyState::Pressed);
    return true;
  }
  return false;
}

}  // namespace fw::gtk

#pragma once
// The keys of shortcut texts on this desktop: a key's code name ("KeyK", "ArrowUp", "Enter", ...) as
// an X keysym, which is also GDK's key value.
#include <string>

namespace fw::gtk {

// 0 for a code name without a keysym.
unsigned keysym_of(const std::string& code);

}  // namespace fw::gtk

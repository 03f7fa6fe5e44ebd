/*
 * Turns a key's code name into an X keysym. Letters, digits, numpad digits and function keys are
 * computed from the code's last character or trailing number. Every other name is looked up in a
 * fixed table. A name that matches nothing gives 0.
 */
#include "framework/backend/gtk/key_codes.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <string_view>

namespace fw::gtk {
namespace {

// One table row, pairing a code name with its keysym; rows are compared by exact string match, so
// case matters.
struct NamedKeysym {
  std::string_view code;
  unsigned keysym;
};
// Searched front to back, so if a name were listed twice its first row would win; names are only
// reached here after the computed families below have failed.
constexpr NamedKeysym kNamedKeysyms[] = {
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"Minus", XK_minus},
    {"Plus", XK_plus},
    {"Equal", XK_equal},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"Backquote", XK_grave},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"PrintScreen", XK_Print},
    {"Pause", XK_Pause},
    {"AudioVolumeUp", 0x1008FF13},        // XF86AudioRaiseVolume
    {"AudioVolumeDown", 0x1008FF11},      // XF86AudioLowerVolume
    {"AudioVolumeMute", 0x1008FF12},      // XF86AudioMute
    {"MediaPlayPause", 0x1008FF14},       // XF86AudioPlay
    {"MediaStop", 0x1008FF15},            // XF86AudioStop
    {"MediaTrackNext", 0x1008FF17},       // XF86AudioNext
    {"MediaTrackPrevious", 0x1008FF16},   // XF86AudioPrev
};

}  // namespace

unsigned keysym_of(const std::string& code) {
  // Gives the number after `prefix`, or -1 when the code lacks the prefix, has nothing after it,
  // or has any non-digit there: "Digit7" gives 7, "Digit" and "NumpadAdd" give -1.
  auto numbered = [&](std::string_view prefix) -> int {
    if (!code.starts_with(prefix) || code.size() == prefix.size()) return -1;
    const std::string rest = code.substr(prefix.size());
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }) ? std::stoi(rest) : -1;
  };
  // Letters map onto the lowercase keysyms: "KeyK" gives 'K' - 'A' = 10, so XK_a + 10, which is
  // XK_k.
  if (code.size() == 4 && code.starts_with("Key")) return XK_a + static_cast<unsigned>(code[3] - 'A');
  if (int n = numbered("Digit"); n >= 0) return XK_0 + static_cast<unsigned>(n);
  // "Numpad3" gives XK_KP_0 + 3; word names such as "NumpadEnter" fail the digit test and fall
  // through to the table.
  if (int n = numbered("Numpad"); n >= 0) return XK_KP_0 + static_cast<unsigned>(n);
  // Function keys count from 1, so n must be at least 1 and "F0" falls through: "F5" gives XK_F1 +
  // 4.
  if (int n = numbered("F"); n >= 1) return XK_F1 + static_cast<unsigned>(n - 1);
  for (const NamedKeysym& k : kNamedKeysyms)
    if (k.code == code) return k.keysym;
  return 0;
}

}  // namespace fw::gtk

// Shortcut texts: the spellings pages use, and a clear complaint for everything else.
#include "framework/base/accelerator.hpp"

#include <gtest/gtest.h>

namespace {

using fw::kAlt;
using fw::kControl;
using fw::kShift;
using fw::kSuper;

// Names are matched case-insensitively and have aliases: CommandOrControl, cmdorctrl and Ctrl mean
// Control, Option means Alt, and Cmd and Meta mean Super. Spaces around + are allowed. A bare
// letter or digit becomes KeyK or Digit1, num5 becomes Numpad5, and punctuation takes its name,
// for example - becomes Minus.
TEST(AcceleratorTest, ReadsModifiersAndOneKeyWhateverTheCase) {
  struct Case {
    const char* text;
    uint8_t modifiers;
    const char* key;
  } cases[] = {
      {"CommandOrControl+Shift+K", kControl | kShift, "KeyK"},
      {"cmdorctrl+k", kControl, "KeyK"},
      {"ctrl+alt+delete", kControl | kAlt, "Delete"},
      {"Option+Return", kAlt, "Enter"},
      {"Super+F12", kSuper, "F12"},
      {"Cmd+Space", kSuper, "Space"},
      {"Meta + Up", kSuper, "ArrowUp"},
      {"Shift+1", kShift, "Digit1"},
      {"Shift+Digit1", kShift, "Digit1"},
      {"Alt+num5", kAlt, "Numpad5"},
      {"Control+Shift+Alt+Super+KeyZ", kControl | kShift | kAlt | kSuper, "KeyZ"},
      {"F24", 0, "F24"},
      {"k", 0, "KeyK"},
      {"Ctrl+-", kControl, "Minus"},
      {"Ctrl+=", kControl, "Equal"},
      {"CmdOrCtrl+Plus", kControl, "Plus"},
      {"Ctrl+,", kControl, "Comma"},
      {"Ctrl+pageup", kControl, "PageUp"},
      {"Alt+esc", kAlt, "Escape"},
      {"AudioVolumeUp", 0, "AudioVolumeUp"},
  };
  for (const auto& c : cases) {
    auto a = fw::parse_accelerator(c.text);
    ASSERT_TRUE(a.ok()) << c.text << ": " << a.error().message;
    EXPECT_EQ(a->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(a->key, c.key) << c.text;
  }
  // str() does not keep the written order or spelling: cmdorctrl+shift+k prints Shift first, with
  // full names. Two texts that name the same modifiers and key compare equal.
  EXPECT_EQ(fw::parse_accelerator("cmdorctrl+shift+k")->str(), "Shift+Control+KeyK");
  EXPECT_EQ(fw::parse_accelerator("CommandOrControl+Shift+K").value(), fw::parse_accelerator("Shift+Ctrl+k").value());
}

// Only the last part is read as the key, so K+Ctrl reports K as an unknown modifier. CmdOrCtrl
// counts as Control when looking for duplicates. Surrounding blanks alone count as empty, and 257
// bytes is one byte over the limit.
TEST(AcceleratorTest, SaysWhatIsWrong) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "the shortcut is empty"},
      {"  ", "the shortcut is empty"},
      {"Ctrl+", "empty part in shortcut `Ctrl+`"},
      {"Ctrl++K", "empty part in shortcut `Ctrl++K`"},
      {"+K", "empty part in shortcut `+K`"},
      {"Hyper+K", "unknown modifier `Hyper` in shortcut `Hyper+K`"},
      {"K+Ctrl", "unknown modifier `K` in shortcut `K+Ctrl`"},
      {"Ctrl+Shift", "shortcut `Ctrl+Shift` has no key: the key comes last, after the modifiers"},
      {"Ctrl+Foo", "unknown key `Foo` in shortcut `Ctrl+Foo`"},
      {"Ctrl+KK", "unknown key `KK` in shortcut `Ctrl+KK`"},
      {"F25", "unknown key `F25` in shortcut `F25`"},
      {"F0", "unknown key `F0` in shortcut `F0`"},
      {"F01", "unknown key `F01` in shortcut `F01`"},
      {"Shift+Shift+K", "modifier `Shift` appears twice in shortcut `Shift+Shift+K`"},
      {"Ctrl+CmdOrCtrl+K", "modifier `CmdOrCtrl` appears twice in shortcut `Ctrl+CmdOrCtrl+K`"},
      {std::string(257, 'k'), "shortcut texts are at most 256 bytes"},
  };
  for (const auto& c : cases) {
    auto a = fw::parse_accelerator(c.text);
    // The streamed a->str() is evaluated only when the assertion fails, that is, when the text did
    // parse.
    ASSERT_FALSE(a.ok()) << c.text << " parsed as " << a->str();
    EXPECT_EQ(a.error().message, c.error) << c.text;
  }
}

}  // namespace

// The keyboard shortcut parser. Input: a shortcut text.
#include "framework/base/accelerator.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto accelerator = fw::parse_accelerator(fuzz::as_text(data, size));
  if (!accelerator) return 0;
  FUZZ_CHECK(!accelerator->key.empty());
  // The one spelling of a shortcut reads back as the same shortcut.
  auto again = fw::parse_accelerator(accelerator->str());
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *accelerator);
  FUZZ_CHECK(again->str() == accelerator->str());
  return 0;
}

// The semantic-version parser and its ordering. Input: two versions separated by NUL.
#include "framework/base/semver.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(fuzz::as_text(data, size));
  auto a = fw::SemVer::parse(parts[0]);
  if (!a) return 0;
  // A valid version has one spelling: its text form is the input.
  FUZZ_CHECK(a->str() == parts[0]);
  FUZZ_CHECK((*a <=> *a) == 0);
  if (parts.size() < 2) return 0;
  auto b = fw::SemVer::parse(parts[1]);
  if (!b) return 0;
  FUZZ_CHECK((*a <=> *b) == (0 <=> (*b <=> *a)));
  FUZZ_CHECK((*a == *b) == ((*a <=> *b) == 0));
  return 0;
}

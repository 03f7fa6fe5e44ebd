// The glob compiler and matcher, checked against a plain recursive matcher of the same rules.
// Input: a pattern, NUL, a text.
#include "framework/base/glob.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// The set "[...]" starting at p[0] == '[': whether c is in it, and where the set ends.
bool in_set(std::string_view p, unsigned char c, size_t& end) {
  size_t j = 1;
  bool negated = j < p.size() && (p[j] == '!' || p[j] == '^');
  if (negated) ++j;
  bool in = false, first = true;
  while (p[j] != ']' || first) {
    auto lo = static_cast<unsigned char>(p[j]), hi = lo;
    if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
      hi = static_cast<unsigned char>(p[j + 2]);
      j += 2;
    }
    in = in || (lo <= c && c <= hi);
    first = false;
    ++j;
  }
  end = j + 1;
  return in != negated;
}

// Exponential in the worst case; inputs are kept short.
bool reference_match(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (p[0] == '*') {
    for (size_t k = 0; k <= s.size(); ++k)
      if (reference_match(p.substr(1), s.substr(k))) return true;
    return false;
  }
  if (s.empty()) return false;
  if (p[0] == '?') return reference_match(p.substr(1), s.substr(1));
  if (p[0] == '[') {
    size_t end = 0;
    if (!in_set(p, static_cast<unsigned char>(s[0]), end)) return false;
    return reference_match(p.substr(end), s.substr(1));
  }
  return p[0] == s[0] && reference_match(p.substr(1), s.substr(1));
}

size_t count_stars(std::string_view p) {
  size_t n = 0;
  for (char c : p) n += c == '*';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(fuzz::as_text(data, size));
  std::string_view pattern = parts[0];
  std::string_view text = parts.size() > 1 ? parts[1] : std::string_view{};
  auto glob = fw::GlobPattern::compile(pattern);
  if (!glob) return 0;
  FUZZ_CHECK(glob->text() == pattern);
  bool matched = glob->matches(text);
  if (pattern.size() <= 48 && text.size() <= 48 && count_stars(pattern) <= 4)
    FUZZ_CHECK(matched == reference_match(pattern, text));
  return 0;
}

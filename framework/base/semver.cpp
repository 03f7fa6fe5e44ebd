/*
 * Parses version strings, prints them back and orders them. parse cuts the text at the first "+"
 * and then the first "-", requires three dot-separated numbers, and checks the pre-release and
 * build parts with shared helpers. Ordering compares major, minor and patch as numbers and then
 * the pre-release through compare_pre; build metadata takes no part.
 */
#include "framework/base/semver.hpp"

#include <vector>

namespace fw {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return !s.empty();
}

// Before each step v*10+d the check requires v ≤ (UINT64_MAX - d)/10, so 18446744073709551615
// parses and one more digit is refused.
Result<uint64_t> parse_number(std::string_view s, const char* what) {
  if (s.empty()) return error(std::string("empty ") + what + " version number");
  if (!all_digits(s)) return error(std::string("invalid character in ") + what + " version number");
  if (s.size() > 1 && s[0] == '0') return error(std::string("leading zero in ") + what + " version number");
  uint64_t v = 0;
  for (char c : s) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return error(std::string(what) + " version number overflows 64 bits");
    v = v * 10 + d;
  }
  return v;
}

// Empty pieces are kept: "1..2" yields three pieces with an empty middle, which lets callers
// refuse empty identifiers.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Leading zeros are refused only where numeric_no_leading_zero is set, which parse does for the
// pre-release but not for build metadata, so "+007" passes.
Result<void> check_identifiers(std::string_view s, bool numeric_no_leading_zero, const char* what) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return error(std::string("empty identifier in ") + what);
    for (char c : id)
      if (!is_ident_char(c)) return error(std::string("invalid character in ") + what);
    if (numeric_no_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0')
      return error(std::string("leading zero in numeric ") + what + " identifier");
  }
  return {};
}

std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
  // A version without pre-release ranks higher: empty a against "alpha" gives true <=> false,
  // greater; two empty ones are equal.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();  // no pre-release is higher
  auto ia = split_dots(a), ib = split_dots(b);
  for (size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    bool na = all_digits(ia[i]), nb = all_digits(ib[i]);
    if (na && nb) {
      // Numeric identifiers compare by length first, then text, so "10" beats "9" with no
      // conversion that could overflow.
      if (ia[i].size() != ib[i].size()) return ia[i].size() <=> ib[i].size();
      if (auto c = ia[i].compare(ib[i]); c != 0) return c <=> 0;
    } else if (na != nb) {
      // A numeric identifier sorts below an alphanumeric one.
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = ia[i].compare(ib[i]); c != 0) {
      return c <=> 0;
    }
  }
  // When every shared identifier is equal, the longer list wins: "alpha" < "alpha.1".
  return ia.size() <=> ib.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // Splitting at "+" first keeps a "-" inside build metadata out of the pre-release: "1.0.0+b-1"
  // has build "b-1" and no pre-release.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  auto parts = split_dots(core);
  if (parts.size() != 3) return error("version \"" + std::string(text) + "\" must have major.minor.patch");
  SemVer v;
  const char* names[] = {"major", "minor", "patch"};
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[static_cast<size_t>(i)], names[i]);
    if (!n) return n.error();
    *fields[i] = *n;
  }
  // has_pre keeps "1.0.0-" apart from "1.0.0": its empty pre-release is refused as an empty
  // identifier.
  if (has_pre) {
    if (auto r = check_identifiers(pre, true, "pre-release"); !r) return r.error();
    v.pre = std::string(pre);
  }
  if (has_build) {
    if (auto r = check_identifiers(build, false, "build metadata"); !r) return r.error();
    v.build = std::string(build);
  }
  return v;
}

std::string SemVer::str() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Empty parts are left out, so str of a parsed version gives back its text.
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  return compare_pre(pre, o.pre);
}

}  // namespace fw

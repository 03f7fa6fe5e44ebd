/*
 * Compiles a glob pattern into a flat list of tokens plus one table of byte ranges that every set
 * token indexes into, then matches text by walking tokens and input together. compile builds the
 * Compiled form once behind a shared pointer; matches and match_set only read it, so copies of a
 * GlobPattern share it without change.
 */
#include "framework/base/glob.hpp"

namespace fw {

Result<GlobPattern> GlobPattern::compile(std::string_view p) {
  auto shared = std::make_shared<Compiled>();
  Compiled& g = *shared;
  g.text = std::string(p);
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '*') {
      // Consecutive stars fold into one AnyRun token, so "a**b" compiles like "a*b" and matches
      // has fewer restart points to retry.
      if (g.tokens.empty() || g.tokens.back().kind != Kind::AnyRun) g.tokens.push_back({Kind::AnyRun});
    } else if (c == '?') {
      g.tokens.push_back({Kind::Any});
    } else if (c == '[') {
      Token t{Kind::Set};
      size_t j = i + 1;
      if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        t.negated = true;
        ++j;
      }
      t.set_begin = g.ranges.size();
      bool first = true;
      // A "]" directly after "[" or "[!" counts as a member, not the end: "[]a]" is the set of "]"
      // and "a".
      while (j < p.size() && (p[j] != ']' || first)) {
        auto lo = static_cast<unsigned char>(p[j]);
        auto hi = lo;
        // A "-" makes a range only when something other than "]" follows it, so "[a-]" holds "a"
        // and "-".
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          hi = static_cast<unsigned char>(p[j + 2]);
          if (hi < lo) return error("invalid range in pattern \"" + g.text + "\" at byte " + std::to_string(j));
          j += 2;
        }
        g.ranges.emplace_back(lo, hi);
        first = false;
        ++j;
      }
      if (j >= p.size()) return error("unclosed \"[\" in pattern \"" + g.text + "\" at byte " + std::to_string(i));
      t.set_end = g.ranges.size();
      g.tokens.push_back(t);
      // i is left on the closing "]", and the loop's own increment steps past it.
      i = j;
    } else if (c == ']') {
      return error("unmatched \"]\" in pattern \"" + g.text + "\" at byte " + std::to_string(i));
    } else {
      g.tokens.push_back({Kind::Literal, c});
    }
  }
  return GlobPattern{std::move(shared)};
}

bool GlobPattern::Compiled::match_set(const Token& t, unsigned char c) const {
  bool in = false;
  // The loop stops at the first range that holds c; comparing with negated then flips the answer
  // for "[!...]" sets.
  for (size_t k = t.set_begin; k < t.set_end && !in; ++k) in = ranges[k].first <= c && c <= ranges[k].second;
  return in != t.negated;
}

bool GlobPattern::matches(std::string_view s) const {
  const auto& tokens = compiled_->tokens;
  // Iterative matching with one backtrack point for the last "*": linear in practice, no allocation.
  size_t ti = 0, si = 0;
  size_t star_t = SIZE_MAX, star_s = 0;
  while (si < s.size()) {
    if (ti < tokens.size()) {
      const Token& t = tokens[ti];
      auto c = static_cast<unsigned char>(s[si]);
      if (t.kind == Kind::AnyRun) {
        star_t = ti++;
        star_s = si;
        continue;
      }
      bool ok = (t.kind == Kind::Any) || (t.kind == Kind::Literal && t.ch == s[si]) ||
                (t.kind == Kind::Set && compiled_->match_set(t, c));
      if (ok) {
        ++ti;
        ++si;
        continue;
      }
    }
    // On a mismatch the last star absorbs one more character and matching resumes after it. For
    // "*b" against "ab", 'a' fails against 'b', so the star takes "a" and 'b' then matches.
    if (star_t == SIZE_MAX) return false;
    ti = star_t + 1;
    si = ++star_s;
  }
  while (ti < tokens.size() && tokens[ti].kind == Kind::AnyRun) ++ti;
  return ti == tokens.size();
}

}  // namespace fw

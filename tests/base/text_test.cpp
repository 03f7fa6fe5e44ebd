// Glob patterns, percent-encoding, base64 and semantic versions.
#include <gtest/gtest.h>

#include "framework/base/base64.hpp"
#include "framework/base/glob.hpp"
#include "framework/base/percent.hpp"
#include "framework/base/semver.hpp"

namespace {

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
  // A pattern must match the whole label: 'main' refuses 'main2' and 'xmain'. '*' spans any run,
  // including an empty one and '/'; '?' matches exactly one character, and '[!...]' negates a
  // range.
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  } cases[] = {
      {"main", "main", true},          {"main", "Main", false},
      {"main", "main2", false},        {"main", "xmain", false},
      {"child-window*", "child-window", true},
      {"child-window*", "child-window/a.b", true},
      {"child-window*", "my-child-window", false},
      {"Self::webviews", "Self::webviews", true},
      {"bitcoin*", "bitcoin", true},   {"bitcoin*", "BITCOIN:x", false},
      {"a?c", "abc", true},            {"a?c", "ac", false},
      {"[a-c]x", "bx", true},          {"[!a-c]x", "bx", false},
      {"*", "", true},                 {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},      {"mailto:*", "mailto:", true},
  };
  for (const auto& c : cases) {
    auto g = fw::GlobPattern::compile(c.pattern);
    ASSERT_TRUE(g.ok()) << c.pattern;
    EXPECT_EQ(g->matches(c.label), c.match) << c.pattern << " vs " << c.label;
  }
}

TEST(Glob, MalformedPatternsAreCompileErrors) {
  // An unclosed bracket, a stray closing bracket and a reversed range all fail at compile time
  // rather than being matched literally.
  for (const char* bad : {"child-window[", "[", "a]", "[z-a]"}) EXPECT_FALSE(fw::GlobPattern::compile(bad).ok()) << bad;
}

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  EXPECT_EQ(fw::percent_encode("AZaz09-._~"), "AZaz09-._~");
  // Every other byte becomes '%' and two uppercase hex digits, including '%' itself, so the result
  // decodes without ambiguity.
  EXPECT_EQ(fw::percent_encode("\n</ =:%+#\"'"), "%0A%3C%2F%20%3D%3A%25%2B%23%22%27");
  EXPECT_EQ(fw::percent_encode("\xff"), "%FF");
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  // Lengths 0 to 4 cover every padding remainder, and the last string holds a zero byte and a high
  // byte.
  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    auto back = fw::base64_decode(fw::base64_encode(s));
    ASSERT_TRUE(back.has_value()) << s;
    EXPECT_EQ(std::string(back->begin(), back->end()), s);
  }
  EXPECT_EQ(fw::base64_encode("abcd"), "YWJjZA==");
  // Rejected here are a length that is not a multiple of four, padding before data, three padding
  // characters, a character outside the alphabet and leading padding.
  for (const char* bad : {"YWJ", "YW=j", "Y===", "YWJj!A==", "=AAA"}) EXPECT_FALSE(fw::base64_decode(bad)) << bad;
}

TEST(SemVer, ParsesValidVersions) {
  auto v = fw::SemVer::parse("0.3.1");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 3u);
  EXPECT_EQ(v->patch, 1u);
  EXPECT_TRUE(v->pre.empty());
  EXPECT_TRUE(v->build.empty());
  EXPECT_EQ(v->str(), "0.3.1");
  auto full = fw::SemVer::parse("1.2.3-rc.1+build.5");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->pre, "rc.1");
  EXPECT_EQ(full->build, "build.5");
  // The largest 64-bit value parses, and one more is rejected below as too large.
  EXPECT_EQ(fw::SemVer::parse("18446744073709551615.0.0")->major, UINT64_MAX);
}

TEST(SemVer, RejectsEveryMalformedForm) {
  // Leading zeros in a numeric part, empty pre-release or build parts or identifiers, a numeric
  // pre-release identifier with a leading zero, and surrounding space are all refused.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-a..b",
                          "1.2.3-01", "1.2.3+", "1.2.3+a..b", "1.2.3-a$", "a.b.c", "18446744073709551616.0.0",
                          "1.2.-3", " 1.2.3"}) {
    auto v = fw::SemVer::parse(bad);
    EXPECT_FALSE(v.ok()) << bad;
    if (!v.ok()) {
      EXPECT_FALSE(v.error().message.empty());
    }
  }
}

TEST(SemVer, PrecedenceFollowsTheStandardOrder) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(*fw::SemVer::parse(ascending[i]), *fw::SemVer::parse(ascending[i + 1])) << ascending[i];
  // Build metadata after '+' takes no part in comparison, so these two versions compare equal.
  EXPECT_EQ(*fw::SemVer::parse("1.0.0+a"), *fw::SemVer::parse("1.0.0+b"));
}

}  // namespace

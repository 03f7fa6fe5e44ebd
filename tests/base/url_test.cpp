/*
 * Checks fw::Url: parsing, text form, parts, ports, joining references and origin comparison. The
 * text form keeps what was written, except that scheme and host are lowercased. Failures carry a
 * non-empty message, and join resolves relative references against a base.
 */
#include "framework/base/url.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Url, TextFormKeepsEverythingButSchemeAndHostCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://app.selvarin.example/?version=0.3.1?version=", "https://app.selvarin.example/?version=0.3.1?version="},
      {"HTTPS://App.Example.COM/Path?Q=A#Frag", "https://app.example.com/Path?Q=A#Frag"},
      {"about:blank", "about:blank"},
      {"zrl-web://open/item?id=7", "zrl-web://open/item?id=7"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
  };
  // The first case keeps a second '?' as plain query text; the second lowercases only scheme and
  // host and leaves the case of path, query and fragment.
  for (const auto& c : cases) {
    auto u = fw::Url::parse(c.in);
    ASSERT_TRUE(u.ok()) << c.in << ": " << u.error().message;
    EXPECT_EQ(u->str(), c.out);
  }
}

TEST(Url, PartsAndDefaultPorts) {
  auto u = fw::Url::parse("https://app.selvarin.example/?version=0.3.1?version=");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->host(), "app.selvarin.example");
  EXPECT_EQ(u->path(), "/");
  EXPECT_EQ(u->query(), "version=0.3.1?version=");
  // There is no explicit port, so the https default of 443 is returned.
  EXPECT_EQ(u->port_or_default(), 443);
  auto v6 = fw::Url::parse("http://[::1]:8080/x");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host(), "[::1]");
  EXPECT_EQ(v6->explicit_port(), 8080);
  // An empty authority: an empty host right after "//", the path after it.
  for (const char* text : {"x://", "x:///p", "x://?q", "x://#f"}) {
    auto empty = fw::Url::parse(text);
    ASSERT_TRUE(empty.ok()) << text;
    EXPECT_TRUE(empty->has_host()) << text;
    EXPECT_EQ(empty->host(), "") << text;
    EXPECT_EQ(empty->str(), text);
  }
  EXPECT_EQ(fw::Url::parse("x:///p")->path(), "/p");
  auto blank = fw::Url::parse("about:blank");
  ASSERT_TRUE(blank.ok());
  EXPECT_FALSE(blank->has_host());
  // The about scheme has no default port, so none is reported.
  EXPECT_EQ(blank->port_or_default(), std::nullopt);
}

TEST(Url, RejectsRelativeAndMalformedTextWithADescription) {
  // Rejected here are a relative path, empty text, a port above 65535, a space in the scheme and a
  // missing scheme.
  for (const char* bad : {"index.html", "", "/path/only", "http://host:99999/", "ht tp://x", "://x"}) {
    auto u = fw::Url::parse(bad);
    EXPECT_FALSE(u.ok()) << bad;
    if (!u.ok()) {
      EXPECT_FALSE(u.error().message.empty());
    }
  }
}

TEST(Url, JoinResolvesReferencesByTheRfc) {
  auto base = fw::Url::parse("https://h.example/a/b?version=1");
  ASSERT_TRUE(base.ok());
  struct Case {
    const char* ref;
    const char* out;
  } cases[] = {
      {"other.html", "https://h.example/a/other.html"},
      {"../up", "https://h.example/up"},
      {"/root", "https://h.example/root"},
      {"?q=2", "https://h.example/a/b?q=2"},
      {"https://x.example/", "https://x.example/"},
  };
  // With base path /a/b, 'other.html' replaces the last segment b, '../up' climbs above a, and
  // '?q=2' keeps the path but replaces the query.
  for (const auto& c : cases) {
    auto j = base->join(c.ref);
    ASSERT_TRUE(j.ok()) << c.ref;
    EXPECT_EQ(j->str(), c.out) << c.ref;
  }
}

TEST(Url, SameOriginComparesSchemeHostAndEffectivePort) {
  auto a = *fw::Url::parse("https://h.example/x");
  // An explicit 443 equals the https default, so these origins match; a host that merely begins
  // with h.example does not.
  EXPECT_TRUE(a.same_origin(*fw::Url::parse("https://h.example:443/other?q")));
  EXPECT_FALSE(a.same_origin(*fw::Url::parse("https://h.example:8443/")));
  EXPECT_FALSE(a.same_origin(*fw::Url::parse("http://h.example/")));
  EXPECT_FALSE(a.same_origin(*fw::Url::parse("https://h.example.evil/")));
}

}  // namespace

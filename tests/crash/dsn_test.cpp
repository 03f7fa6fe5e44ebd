/*
 * Checks parse_dsn on DSNs it must take and on near misses it must refuse, and checks that init
 * panics with a fixed message on a DSN it cannot parse. Each accepted form is split into key, host
 * and optional port, and events_url is rebuilt from those parts.
 */
#include <gtest/gtest.h>

#include "framework/base/panic.hpp"
#include "framework/crash/client.hpp"

namespace fw::crash {
namespace {

// The key mixes lower- and upper-case hex, so the tests can see that it is kept exactly as written
// while the scheme and host are lower-cased.
constexpr const char* key = "0123456789abcdef0123456789ABCDEF";

std::string dsn(std::string_view authority, std::string_view path = "/4711084230651729") {
  return "https://" + std::string(authority) + std::string(path);
}

// One accepted DSN and what parse_dsn must make of it. port stays empty when the DSN names none,
// and events_url then has no port either.
struct GoodDsn {
  std::string text;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string events_url;
};

TEST(Dsn, AcceptsTheServiceForm) {
  // The last case has the scheme and host in upper case and still parses, and its host comes back
  // lower-cased as "ingest.example".
  const GoodDsn cases[] = {
      {dsn(std::string(key) + "@ingest.selvarin.example"), "ingest.selvarin.example", std::nullopt,
       "https://ingest.selvarin.example/api/4711084230651729/events"},
      {dsn(std::string(key) + "@127.0.0.1:8443"), "127.0.0.1", 8443, "https://127.0.0.1:8443/api/4711084230651729/events"},
      {dsn(std::string(key) + "@[::1]:9"), "[::1]", 9, "https://[::1]:9/api/4711084230651729/events"},
      {"HTTPS://" + std::string(key) + "@Ingest.Example/0000000000000001", "ingest.example", std::nullopt,
       "https://ingest.example/api/0000000000000001/events"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_dsn(c.text);
    // On failure, the parser's message is shown alongside the case.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->public_key, key);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->events_url(), c.events_url);
  }
}

TEST(Dsn, RejectsEverythingElse) {
  const std::string with_key = std::string(key) + "@ingest.example";
  // Each case differs from an accepted form in one respect, named in its comment.
  const std::string cases[] = {
      "",
      "not a url",
      "http://" + with_key + "/4711084230651729",             // scheme
      "ftp://" + with_key + "/4711084230651729",              // scheme
      dsn("0123456789abcdef0123456789abcde@ingest.example"),   // 31 digits
      dsn("0123456789abcdef0123456789abcdef0@ingest.example"), // 33 digits
      dsn("0123456789abcdef0123456789abcdeg@ingest.example"),  // not hexadecimal
      dsn(std::string(key) + ":secret@ingest.example"),        // a password
      dsn("ingest.example"),                                   // no key
      dsn("@ingest.example"),                                  // empty key
      dsn(std::string(key) + "@"),                             // no host
      dsn(with_key, ""),                                       // no project
      dsn(with_key, "/"),                                      // empty project
      dsn(with_key, "/471108423065172x"),                      // not numeric
      dsn(with_key, "/471108423065172"),                       // 15 digits
      dsn(with_key, "/47110842306517290"),                     // 17 digits
      dsn(with_key, "/4711084230651729/"),                     // trailing slash
      dsn(with_key, "/api/4711084230651729"),                  // extra segment
      dsn(with_key, "/4711084230651729?x=1"),                  // query
      dsn(with_key, "/4711084230651729#x"),                    // fragment
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(parse_dsn(text).ok()) << text;
  }
}

TEST(Dsn, InitPanicsOnOneThatDoesNotParse) {
  // An empty DSN and one with the wrong scheme must both panic with the same message; ADD_FAILURE
  // is reached only if init returns.
  for (const char* text : {"", "http://0123456789abcdef0123456789abcdef@ingest.example/4711084230651729"}) {
    try {
      auto guard = init(text, Options{});
      ADD_FAILURE() << "no panic for " << text;
    } catch (const Panic& p) {
      EXPECT_EQ(p.message(), "invalid value for DSN");
    }
  }
}

}  // namespace
}  // namespace fw::crash

/*
 * Checks fw::read_web_origin against tables of addresses, comparing each serialised origin with
 * the expected text; an empty expectation means no origin is read. expect_origins also reads each
 * serialised result again and requires the same origin back, so serialise output is itself valid
 * input. The tables cover what may follow the host, how scheme, host and port are normalised, and
 * which addresses give no origin.
 */
#include "framework/base/web_origin.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* address;
  const char* origin;  // serialised; empty when the address has no origin to read
};

void expect_origins(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto origin = fw::read_web_origin(c.address);
    EXPECT_EQ(origin ? origin->serialise() : "", c.origin) << c.address;
    if (origin) {
      EXPECT_EQ(fw::read_web_origin(origin->serialise()), origin) << c.address;
    }
  }
}

TEST(WebOrigin, PathsAndQueriesTheEngineCommitsUnescapedDoNotMatter) {
  // Bytes such as |, {, ^, [ and ` and bad percent escapes after the host are ignored, because
  // only scheme, host and port form the origin.
  expect_origins({
      {"https://app.selvarin.example/?version=0.3.1?version=", "https://app.selvarin.example"},
      {"http://127.0.0.1:8767/?q=a|b", "http://127.0.0.1:8767"},
      {"http://127.0.0.1:8767/?q={x}", "http://127.0.0.1:8767"},
      {"http://127.0.0.1:8767/?q=a^b", "http://127.0.0.1:8767"},
      {"http://127.0.0.1:8767/?q=[1]", "http://127.0.0.1:8767"},
      {"http://127.0.0.1:8767/?q=a`b", "http://127.0.0.1:8767"},
      {"http://127.0.0.1:8767/a|b/", "http://127.0.0.1:8767"},
      {"http://127.0.0.1:8767/x%ZZ", "http://127.0.0.1:8767"},
      {"http://127.0.0.1:8767/?q=%", "http://127.0.0.1:8767"},
      {"http://127.0.0.1:8767#a b", "http://127.0.0.1:8767"},
      {"https://app.example?q", "https://app.example"},
  });
}

TEST(WebOrigin, SchemeHostAndPortAreReadAsTheEngineReadsThem) {
  // A default port is dropped only for its own scheme: ws keeps 443, and http's 080 reads as 80.
  // IPv4 hosts become dotted decimal from short, hex, octal and single-number forms; for example
  // 2130706433 = 127*2^24 + 1. IPv6 compresses only the longest run of two or more zero groups and
  // leaves a lone zero written out. Non-special schemes keep host case and escapes, percent-encode
  // non-ASCII bytes, and do not treat a backslash as a separator, so 'evil\' is user info.
  expect_origins({
      // Case, default ports, empty ports.
      {"HTTPS://APP.Selvarin.EXAMPLE:443/", "https://app.selvarin.example"},
      {"http://app.example:080/", "http://app.example"},
      {"http://app.example:/", "http://app.example"},
      {"ws://app.example:443/", "ws://app.example:443"},
      {"https://app.example:65535/", "https://app.example:65535"},
      // User info ends at the last "@"; a backslash ends the host of a special scheme.
      {"https://app.selvarin.example@evil.example/", "https://evil.example"},
      {"https://a@b:c@evil.example:8443/", "https://evil.example:8443"},
      {"https://evil.example\\@app.selvarin.example/", "https://evil.example"},
      {"https:\\\\app.example\\path", "https://app.example"},
      {"https:app.example/", "https://app.example"},
      {"https:////app.example/", "https://app.example"},
      // Tabs and newlines anywhere, controls and spaces around.
      {" \x01https://app.example/ \n", "https://app.example"},
      {"https://app.ex\tam\nple/", "https://app.example"},
      {"ht\rtps://app.example:4\n43/", "https://app.example"},
      // Hosts are percent-decoded; trailing dots stay.
      {"https://%61pp.example/", "https://app.example"},
      {"https://app.selvarin.example%2eevil.example/", "https://app.selvarin.example.evil.example"},
      {"https://app.example./", "https://app.example."},
      // IPv4 in its every form, IPv6 compressed.
      {"http://127.1:8767/", "http://127.0.0.1:8767"},
      {"http://0x7f.0.0.1/", "http://127.0.0.1"},
      {"http://0177.0.0.1/", "http://127.0.0.1"},
      {"http://2130706433/", "http://127.0.0.1"},
      {"http://127.0.0.1./", "http://127.0.0.1"},
      {"http://%31%32%37.0.0.1/", "http://127.0.0.1"},
      {"http://[::1]:8767/", "http://[::1]:8767"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]"},
      {"http://[::FFFF:127.0.0.1]/", "http://[::ffff:7f00:1]"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]"},
      {"http://[1:0:2:0:3:0:4:0]/", "http://[1:0:2:0:3:0:4:0]"},
      {"http://[::]/", "http://[::]"},
      {"http://[1:2:3:4:5:6:7::]/", "http://[1:2:3:4:5:6:7:0]"},
      // Other schemes keep their host as written.
      {"selvarin://localhost/index.html", "selvarin://localhost"},
      {"SELVARIN://localhost:99/", "selvarin://localhost:99"},
      {"selvarin://LOCALHOST/", "selvarin://LOCALHOST"},
      {"selvarin://evil\\@localhost/", "selvarin://localhost"},
      {"zrl-web://h\xc3\xa9/", "zrl-web://h%C3%A9"},
      {"zrl-web://h%41/", "zrl-web://h%41"},
      {"zrl-web:///path", "zrl-web://"},
  });
}

TEST(WebOrigin, AddressesWithoutAnOriginToCompare) {
  // Hosts are refused if percent-decoding leaves '/', NUL or '%', so the %2F case gives no origin
  // rather than app.example. Non-ASCII hosts of special schemes are refused, and an IPv4 number
  // must fit its place; 4294967296 is 2^32, one past the largest single-number form. A scheme must
  // begin with a letter, and a non-special scheme without '//' has no host.
  expect_origins({
      {"", ""},
      {"about:blank", ""},
      {"data:text/html,<p>x</p>", ""},
      {"mailto:a@app.example", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"file://app.example/x", ""},
      {"selvarin:localhost", ""},
      {"selvarin:/localhost", ""},
      {"/relative/path", ""},
      {"1http://app.example/", ""},
      // No host, or one the engine refuses.
      {"http:///", ""},
      {"http://user@/", ""},
      {"http://:80/", ""},
      {"zrl-web://:80/", ""},
      {"https://a b/", ""},
      {"https://a<b/", ""},
      {"https://a^b/", ""},
      {"https://a|b/", ""},
      {"https://app.example%2F.evil/", ""},
      {"https://app.example%00/", ""},
      {"https://app.example%25/", ""},
      {"https://a[b]/", ""},
      {"selvarin://local|host/", ""},
      {"https://\xc3\xbc.example/", ""},
      {"https://%C3%BC.example/", ""},
      // Ports out of range or not a number.
      {"https://app.example:65536/", ""},
      {"https://app.example:99999999999999999999/", ""},
      {"https://app.example:8a/", ""},
      {"https://app.example:-1/", ""},
      // Numbers that are no IPv4 address.
      {"http://256.0.0.1/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://1.2.3.256.0/", ""},
      {"http://app.1/", ""},
      {"http://app.0x/", ""},
      {"http://08/", ""},
      {"http://1..2/", ""},
      {"http://4294967296/", ""},
      // Malformed IPv6.
      {"http://[::1/", ""},
      {"http://[::1]x/", ""},
      {"http://[::1::2]/", ""},
      {"http://[:1]/", ""},
      {"http://[1:2:3:4:5:6:7:8:9]/", ""},
      {"http://[1:2:3:4:5:6:7]/", ""},
      {"http://[12345::]/", ""},
      {"http://[::1.2.3]/", ""},
      {"http://[::1.2.3.04]/", ""},
      {"http://[::1.2.3.256]/", ""},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", ""},
      {"http://[1:]/", ""},
      {"http://[%31::]/", ""},
  });
}

}  // namespace

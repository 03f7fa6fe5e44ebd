#pragma once
// The scheme, host and port of an address, read as a web engine reads it (the URL standard's basic
// parser, as far as the end of the host and port). Pages are judged by these: the engine commits
// addresses that a strict RFC 3986 reader refuses ("/?q=a|b", "/x%ZZ"), and it takes the host from
// places such a reader does not ("https:\\host", a tab inside the host).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

struct WebOrigin {
  std::string scheme;  // lower case
  // Of the special schemes (http, https, ws, wss, ftp): a lower-case domain, a dotted IPv4 address or
  // a bracketed, compressed IPv6 address. Of any other scheme: the host as written, percent-encoded
  // where it is not printable ASCII; its case is kept.
  std::string host;
  std::optional<uint16_t> port;  // absent when the address names none or names the scheme's default

  bool operator==(const WebOrigin&) const = default;
  // "scheme://host[:port]", which reads back as the same origin.
  std::string serialise() const;
};

// Absent when the engine would refuse the address, when it has no host ("about:blank", "data:…",
// "mailto:…", "file:…"), and when its host needs international-domain mapping: the engine hands the
// program such hosts already converted to ASCII.
std::optional<WebOrigin> read_web_origin(std::string_view address);

}  // namespace fw

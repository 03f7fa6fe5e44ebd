#pragma once
// Absolute URLs (RFC 3986). The text form is the parsed text with scheme and host lower-cased and
// nothing else touched, so a stored address comes back byte for byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

class Url {
 public:
  // Succeeds only for an absolute URL: a scheme, then ":". Errors describe what is wrong.
  static Result<Url> parse(std::string_view text);

  const std::string& str() const { return text_; }
  std::string_view scheme() const { return part(scheme_); }
  std::string_view host() const { return part(host_); }
  // The explicit port, if the text names one.
  std::optional<uint16_t> explicit_port() const { return port_; }
  // The port, or the scheme's default (http 80, https 443, ws 80, wss 443, ftp 21).
  std::optional<uint16_t> port_or_default() const;
  std::string_view path() const { return part(path_); }
  std::optional<std::string_view> query() const;
  bool has_host() const { return has_host_; }

  // Resolves a reference against this URL by RFC 3986, section 5.
  Result<Url> join(std::string_view reference) const;

  // Same scheme, host and port (with defaults).
  bool same_origin(const Url& other) const;

  bool operator==(const Url& o) const { return text_ == o.text_; }

 private:
  struct Span {
    size_t pos = 0, len = 0;
  };
  std::string_view part(Span s) const { return std::string_view(text_).substr(s.pos, s.len); }

  std::string text_;
  Span scheme_, host_, path_, query_;
  bool has_query_ = false;
  bool has_host_ = false;
  std::optional<uint16_t> port_;
};

}  // namespace fw

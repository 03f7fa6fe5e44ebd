/*
 * Parses absolute URLs with uriparser and keeps only the text plus the offsets of its scheme,
 * host, path and query, so each accessor returns a substring. join parses both texts again, lets
 * uriparser resolve and format the result, then runs parse on that text, so a joined URL passes
 * the same checks. UriHolder frees the parser's members only once a parse has succeeded.
 */
#include "framework/base/url.hpp"

#include <uriparser/Uri.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace fw {
namespace {

struct UriHolder {
  UriUriA uri{};
  bool filled = false;
  ~UriHolder() {
    if (filled) uriFreeUriMembersA(&uri);
  }
};

// An unset range has a null start, while a set but empty range has equal ends; the scheme check in
// parse tells these two apart.
bool range_set(const UriTextRangeA& r) { return r.first != nullptr; }
bool within(std::string_view text, const UriTextRangeA& r) {
  std::less_equal<const char*> at_or_before;  // a total order, even for pointers into other objects
  return at_or_before(text.data(), r.first) && at_or_before(r.afterLast, text.data() + text.size());
}

std::string describe_error(std::string_view text, const char* error_pos) {
  // error_pos points into text, so its distance from the start is the byte offset; without an
  // error position the offset is reported as 0.
  size_t at = error_pos ? static_cast<size_t>(error_pos - text.data()) : 0;
  return "invalid URL syntax at byte " + std::to_string(at) + " of \"" + std::string(text) + "\"";
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  UriHolder h;
  const char* error_pos = nullptr;
  int rc = uriParseSingleUriExA(&h.uri, text.data(), text.data() + text.size(), &error_pos);
  if (rc != URI_SUCCESS) return error(describe_error(text, error_pos));
  // filled is set only after success, so the destructor frees members only for a parse that
  // succeeded.
  h.filled = true;
  if (!range_set(h.uri.scheme) || h.uri.scheme.first == h.uri.scheme.afterLast)
    return error("relative URL without a base: \"" + std::string(text) + "\"");

  Url u;
  u.text_ = std::string(text);
  // Offsets are taken relative to text, which u.text_ copies byte for byte, so they index the
  // stored copy unchanged.
  auto span = [&](const UriTextRangeA& r) {
    return Span{static_cast<size_t>(r.first - text.data()), static_cast<size_t>(r.afterLast - r.first)};
  };
  u.scheme_ = span(h.uri.scheme);
  if (range_set(h.uri.hostText)) {
    u.has_host_ = true;
    // An authority with nothing in it ("x://", "x:///p") gets a host range in the parser's own empty
    // text, not in ours: it sits right after "scheme://".
    u.host_ = within(text, h.uri.hostText) ? span(h.uri.hostText) : Span{u.scheme_.pos + u.scheme_.len + 3, 0};
    // An IPv6 literal's range excludes its brackets; keep them in the host text.
    if (h.uri.hostData.ip6 != nullptr || h.uri.hostData.ipFuture.first != nullptr) {
      u.host_.pos -= 1;
      u.host_.len += 2;
    }
  }
  if (range_set(h.uri.portText) && h.uri.portText.first != h.uri.portText.afterLast) {
    unsigned long port = 0;
    for (const char* p = h.uri.portText.first; p != h.uri.portText.afterLast; ++p) {
      // By the RFC 3986 grammar the port text is all digits, and the check after each digit stops
      // the value before it can overflow: "70000" is refused at its fifth digit.
      port = port * 10 + static_cast<unsigned long>(*p - '0');
      if (port > 65535) return error("invalid port number in \"" + std::string(text) + "\"");
    }
    u.port_ = static_cast<uint16_t>(port);
  }
  // The path runs from the end of the authority (or scheme) to the query or fragment.
  size_t path_begin = u.scheme_.pos + u.scheme_.len + 1;
  if (range_set(h.uri.portText)) {
    path_begin = static_cast<size_t>(h.uri.portText.afterLast - text.data());
  } else if (u.has_host_) {
    path_begin = u.host_.pos + u.host_.len;
  }
  size_t path_end = text.size();
  if (range_set(h.uri.query)) {
    u.has_query_ = true;
    u.query_ = span(h.uri.query);
    // Minus one steps back over the "?" that precedes the query range; the "#" before a fragment
    // is skipped the same way.
    path_end = u.query_.pos - 1;
  } else if (range_set(h.uri.fragment)) {
    path_end = static_cast<size_t>(h.uri.fragment.first - text.data()) - 1;
  }
  // When path_end falls before path_begin the path is empty instead of a wrapped size.
  u.path_ = Span{path_begin, path_end >= path_begin ? path_end - path_begin : 0};

  // Only the scheme and host bytes of the stored copy are lower-cased, and the length does not
  // change, so every offset stays valid. With no host, host_ is the empty span at 0 and nothing
  // changes.
  std::transform(u.text_.begin() + static_cast<long>(u.scheme_.pos),
                 u.text_.begin() + static_cast<long>(u.scheme_.pos + u.scheme_.len), u.text_.begin() + static_cast<long>(u.scheme_.pos), lower);
  std::transform(u.text_.begin() + static_cast<long>(u.host_.pos),
                 u.text_.begin() + static_cast<long>(u.host_.pos + u.host_.len), u.text_.begin() + static_cast<long>(u.host_.pos), lower);
  return u;
}

std::optional<uint16_t> Url::port_or_default() const {
  // An explicit port wins even when it equals the scheme's default.
  if (port_) return port_;
  std::string_view s = scheme();
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return part(query_);
}

bool Url::same_origin(const Url& o) const {
  return scheme() == o.scheme() && host() == o.host() && port_or_default() == o.port_or_default();
}

Result<Url> Url::join(std::string_view reference) const {
  UriHolder base, rel, out;
  const char* err = nullptr;
  if (uriParseSingleUriExA(&base.uri, text_.data(), text_.data() + text_.size(), &err) != URI_SUCCESS)
    return error(describe_error(text_, err));
  base.filled = true;
  if (uriParseSingleUriExA(&rel.uri, reference.data(), reference.data() + reference.size(), &err) != URI_SUCCESS)
    return error(describe_error(reference, err));
  rel.filled = true;
  if (uriAddBaseUriExA(&out.uri, &rel.uri, &base.uri, URI_RESOLVE_STRICTLY) != URI_SUCCESS)
    return error("cannot resolve \"" + std::string(reference) + "\" against \"" + text_ + "\"");
  out.filled = true;
  int chars = 0;
  if (uriToStringCharsRequiredA(&out.uri, &chars) != URI_SUCCESS) return error("cannot format resolved URL");
  // The count leaves out the terminator, so one extra byte is allocated for uriToStringA and
  // trimmed afterwards.
  std::string buf(static_cast<size_t>(chars) + 1, '\0');
  if (uriToStringA(buf.data(), &out.uri, chars + 1, nullptr) != URI_SUCCESS)
    return error("cannot format resolved URL");
  buf.resize(static_cast<size_t>(chars));
  // Parsing the formatted text again rebuilds the spans and the lower-casing.
  return parse(buf);
}

}  // namespace fw

/*
 * Checks a DSN and splits it into public key, host, port and project id, and rebuilds the events
 * address from those parts. parse_dsn lets Url parse the text, then requires https, a non-empty
 * host, a userinfo of exactly 32 hexadecimal digits, nothing after the path, and a path of one
 * slash and 16 decimal digits. Each failed check returns its own message. user_part and
 * ends_with_path compare pointers into the parsed text, so they rely on host() and path() being
 * views into str().
 */
#include <algorithm>

#include "framework/base/url.hpp"
#include "framework/crash/client.hpp"

namespace fw::crash {
namespace {

constexpr std::size_t key_length = 32;
constexpr std::size_t project_id_length = 16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_of(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }

// uriparser accepts any userinfo; ours must be exactly the key, with no password after it.
std::string_view user_part(const Url& url) {
  std::string_view text = url.str();
  std::size_t authority = url.scheme().size() + 3;  // "://"
  std::size_t host_at = static_cast<std::size_t>(url.host().data() - text.data());
  if (host_at <= authority || text[host_at - 1] != '@') return {};
  return text.substr(authority, host_at - 1 - authority);
}

bool ends_with_path(const Url& url) {
  std::string_view text = url.str();
  // False when a query or fragment follows the path, because the path then stops before the end of
  // the text.
  return url.path().data() + url.path().size() == text.data() + text.size();
}

}  // namespace

std::string Dsn::events_url() const {
  std::string url = "https://" + host;
  if (port) url += ":" + std::to_string(*port);
  return url + "/api/" + project_id + "/events";
}

Result<Dsn> parse_dsn(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return url.error();
  if (url->scheme() != "https") return error("the DSN must be an https URL");
  if (!url->has_host() || url->host().empty()) return error("the DSN has no host");
  std::string_view key = user_part(*url);
  if (key.size() != key_length || !all_of(key, is_hex_digit))
    return error("the DSN's public key must be 32 hexadecimal digits");
  if (!ends_with_path(*url)) return error("the DSN must not have a query or fragment");
  std::string_view path = url->path();
  // A trailing slash, as in "/0123456789012345/", leaves 17 characters after the first slash and
  // is refused.
  if (path.empty() || path.front() != '/') return error("the DSN has no project id");
  path.remove_prefix(1);
  if (path.size() != project_id_length || !all_of(path, is_digit))
    return error("the DSN's project id must be 16 decimal digits");
  // The port is present only when the text writes one.
  return Dsn{std::string(key), std::string(url->host()), url->explicit_port(), std::string(path)};
}

}  // namespace fw::crash

#include "framework/base/web_origin.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace fw {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}
// The special schemes but "file", which read their host their own way.
bool is_special(std::string_view scheme) { return default_port(scheme).has_value(); }

// Leading and trailing controls and spaces go, and every tab and newline inside, before anything is
// read: "https://app.ex\tample/" is https://app.example/ to the engine. The text is copied into
// `storage` only when something inside must go.
std::string_view cleaned(std::string_view address, std::string& storage) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!address.empty() && blank(address.front())) address.remove_prefix(1);
  while (!address.empty() && blank(address.back())) address.remove_suffix(1);
  if (address.find_first_of("\t\n\r") == std::string_view::npos) return address;
  storage.reserve(address.size());
  for (char c : address)
    if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
  return storage;
}

bool is_forbidden_host_char(char c) {
  static constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return forbidden.find(c) != std::string_view::npos;
}
bool is_forbidden_domain_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Decimal, "0x" hexadecimal or "0" octal, as in "http://0x7f.1/". Values past 2^32 are held at a
// ceiling that every range check refuses.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] | 0x20) == 'x') {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  constexpr uint64_t ceiling = uint64_t{1} << 40;
  uint64_t value = 0;
  for (char c : part) {
    const bool fits = radix == 16 ? is_hex(c) : (is_digit(c) && c - '0' < radix);
    if (!fits) return std::nullopt;
    value = std::min(ceiling, value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(hex_value(c)));
  }
  return value;
}

// A domain whose last label is a number is an IPv4 address (or nothing): "app.example.1" is refused.
bool ends_in_a_number(std::string_view domain) {
  if (domain.ends_with('.')) {
    if (domain.size() == 1) return false;
    domain.remove_suffix(1);
  }
  std::string_view last = domain.substr(domain.rfind('.') + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_host(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  const uint64_t last = numbers.back();
  if (last >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = last;
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
    address += numbers[i] << (8 * (3 - i));
  }
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

using Ipv6 = std::array<uint16_t, 8>;

// The dotted IPv4 tail of an IPv6 address ("::ffff:1.2.3.4"), written into two pieces from `piece`.
bool read_ipv6_tail(std::string_view text, size_t& at, Ipv6& address, size_t& piece) {
  if (piece > 6) return false;
  int numbers_seen = 0;
  while (at < text.size()) {
    if (numbers_seen > 0) {
      if (text[at] != '.' || numbers_seen >= 4) return false;
      ++at;
    }
    if (at >= text.size() || !is_digit(text[at])) return false;
    int value = -1;
    while (at < text.size() && is_digit(text[at])) {
      if (value == 0) return false;  // no leading zeros
      value = (value < 0 ? 0 : value * 10) + (text[at] - '0');
      if (value > 255) return false;
      ++at;
    }
    address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + value);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  return numbers_seen == 4;
}

std::optional<Ipv6> read_ipv6(std::string_view text) {
  Ipv6 address{};
  size_t piece = 0, at = 0;
  std::optional<size_t> compress;
  if (at < text.size() && text[at] == ':') {
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    at = 2;
    compress = ++piece;
  }
  while (at < text.size()) {
    if (piece == 8) return std::nullopt;
    if (text[at] == ':') {
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && at < text.size() && is_hex(text[at])) {
      value = value * 16 + static_cast<unsigned>(hex_value(text[at]));
      ++at;
      ++length;
    }
    if (at < text.size() && text[at] == '.') {
      if (length == 0) return std::nullopt;
      at -= length;
      if (!read_ipv6_tail(text, at, address, piece)) return std::nullopt;
      break;
    }
    if (at < text.size() && text[at] == ':') {
      if (++at == text.size()) return std::nullopt;
    } else if (at < text.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    size_t swaps = piece - *compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) std::swap(address[piece], address[*compress + swaps - 1]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Lower-case hexadecimal, the first longest run of two or more zero pieces written "::".
std::string ipv6_text(const Ipv6& address) {
  size_t best_at = 8, best_len = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_at = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  for (size_t i = 0; i < 8; ++i) {
    if (i == best_at) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    for (unsigned v = address[i]; piece.empty() || v != 0; v >>= 4) piece.insert(piece.begin(), digits[v & 15]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// "%41pp.example" is app.example to the engine; "app.example%2Fx" is no host at all.
std::optional<std::string> domain_host(std::string_view text) {
  std::string domain = percent_decoded(text);
  if (std::any_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  // An ASCII domain maps to its lower case; an "xn--" label is taken as written, as the engine hands
  // over hosts it has converted itself.
  std::transform(domain.begin(), domain.end(), domain.begin(), lower);
  if (domain.empty() || std::any_of(domain.begin(), domain.end(), is_forbidden_domain_char)) return std::nullopt;
  if (ends_in_a_number(domain)) return ipv4_host(domain);
  return domain;
}

std::optional<std::string> opaque_host(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), is_forbidden_host_char)) return std::nullopt;
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> read_host(std::string_view text, bool special) {
  if (text.starts_with('[')) {
    if (text.size() < 2 || !text.ends_with(']')) return std::nullopt;
    auto address = read_ipv6(text.substr(1, text.size() - 2));
    if (!address) return std::nullopt;
    return ipv6_text(*address);
  }
  return special ? domain_host(text) : opaque_host(text);
}

// The port as the origin holds it: an empty port is no port, and the scheme's default is no port
// either. False when the text is no port at all.
bool read_port(std::string_view text, std::string_view scheme, std::optional<uint16_t>& port) {
  port.reset();
  if (!std::all_of(text.begin(), text.end(), is_digit)) return false;
  uint32_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  if (!text.empty() && default_port(scheme) != value) port = static_cast<uint16_t>(value);
  return true;
}

// The scheme, lower-cased, and the text after its ":".
std::optional<std::pair<std::string, std::string_view>> split_scheme(std::string_view address) {
  if (address.empty() || !is_alpha(address.front())) return std::nullopt;
  size_t end = 1;
  auto scheme_char = [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; };
  while (end < address.size() && scheme_char(address[end])) ++end;
  if (end == address.size() || address[end] != ':') return std::nullopt;
  return std::pair{lowered(address.substr(0, end)), address.substr(end + 1)};
}

// The authority: after the slashes (any number of "/" or "\" for a special scheme, exactly "//"
// otherwise), up to the path, query or fragment.
std::optional<std::string_view> authority_of(std::string_view rest, bool special) {
  if (special) {
    rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
  } else {
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
  }
  return rest.substr(0, rest.find_first_of(special ? "/?#\\" : "/?#"));
}

}  // namespace

std::string WebOrigin::serialise() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::optional<WebOrigin> read_web_origin(std::string_view address) {
  std::string storage;
  const std::string_view text = cleaned(address, storage);
  auto split = split_scheme(text);
  if (!split) return std::nullopt;
  auto& [scheme, rest] = *split;
  // File addresses have no origin to compare: every one is a separate, opaque origin.
  if (scheme == "file") return std::nullopt;
  const bool special = is_special(scheme);
  auto authority = authority_of(rest, special);
  if (!authority) return std::nullopt;
  // Everything up to the last "@" is user info: "https://app.example@evil.example/" is evil.example.
  std::string_view host_port = *authority;
  if (size_t at = host_port.rfind('@'); at != std::string_view::npos) {
    host_port.remove_prefix(at + 1);
    if (host_port.empty()) return std::nullopt;
  }
  // The port's ":" is the first one outside brackets.
  size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (size_t i = 0; i < host_port.size() && colon == std::string_view::npos; ++i) {
    if (host_port[i] == '[') in_brackets = true;
    if (host_port[i] == ']') in_brackets = false;
    if (host_port[i] == ':' && !in_brackets) colon = i;
  }
  std::string_view host_text = host_port.substr(0, colon);
  if (host_text.empty() && (special || colon != std::string_view::npos)) return std::nullopt;
  std::optional<uint16_t> port;
  if (colon != std::string_view::npos && !read_port(host_port.substr(colon + 1), scheme, port)) return std::nullopt;
  std::optional<std::string> host = host_text.empty() ? std::string() : read_host(host_text, special);
  if (!host) return std::nullopt;
  return WebOrigin{.scheme = std::move(scheme), .host = std::move(*host), .port = port};
}

}  // namespace fw

// The reader of a page's scheme, host and port, by which every page call is judged. Input: an
// address.
#include "framework/base/web_origin.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

bool printable_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

// What any origin read from any address holds: a lower-case scheme, a host that could only be
// written one way (no upper case in a special scheme's host, nothing that ends it early) and no
// default port.
void check_shape(const fw::WebOrigin& origin) {
  FUZZ_CHECK(!origin.scheme.empty() && origin.scheme != "file");
  for (char c : origin.scheme) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  FUZZ_CHECK(printable_ascii(origin.host));
  FUZZ_CHECK(origin.host.find_first_of("/?#@\\") == std::string::npos);
  if (is_special(origin.scheme)) {
    FUZZ_CHECK(!origin.host.empty());
    for (char c : origin.host) FUZZ_CHECK(!(c >= 'A' && c <= 'Z') && c != '%');
  }
  if (origin.scheme == "http" || origin.scheme == "ws") FUZZ_CHECK(origin.port != 80);
  if (origin.scheme == "https" || origin.scheme == "wss") FUZZ_CHECK(origin.port != 443);
  if (origin.scheme == "ftp") FUZZ_CHECK(origin.port != 21);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view address = fuzz::as_text(data, size);
  auto origin = fw::read_web_origin(address);
  if (!origin) return 0;
  check_shape(*origin);
  // The serialised origin reads back as itself, and so does any address on it.
  const std::string text = origin->serialise();
  FUZZ_CHECK(fw::read_web_origin(text) == origin);
  FUZZ_CHECK(fw::read_web_origin(text + "/any/path?q=a|b#f") == origin);
  // User info before the host never changes it.
  if (!origin->host.empty()) {
    const std::string with_user = origin->scheme + "://user:p@ss@" + text.substr(origin->scheme.size() + 3);
    FUZZ_CHECK(fw::read_web_origin(with_user) == origin);
  }
  return 0;
}

// The URL wrapper, the start-page rules built on it and the page-origin test of the bridge. Input:
// an address, NUL, a reference to resolve against it.
#include "config/context.hpp"
#include "framework/app/page_calls.hpp"
#include "framework/app/start_page.hpp"
#include "framework/app/window_options.hpp"
#include "framework/base/url.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// The text form keeps the input byte for byte apart from scheme and host case, so parsing it
// again gives the same URL.
void check_round_trip(const fw::Url& url) {
  auto again = fw::Url::parse(url.str());
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->str() == url.str());
  FUZZ_CHECK(again->scheme() == url.scheme() && again->host() == url.host() && again->path() == url.path());
  FUZZ_CHECK(again->query() == url.query() && again->explicit_port() == url.explicit_port());
  FUZZ_CHECK(url.same_origin(*again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fw::AppSettings settings = config::app_settings();
  static const auto frontend = fw::frontend_origin(settings);
  auto parts = fuzz::split_parts(fuzz::as_text(data, size));
  std::string_view address = parts[0];
  std::string_view reference = parts.size() > 1 ? parts[1] : std::string_view{};

  (void)fw::is_local_page(address, frontend);
  if (auto page = fw::start_page_from_text(address)) {
    for (bool https : {false, true}) (void)fw::resolve_start_page(*page, settings, https);
  }
  auto url = fw::Url::parse(address);
  if (!url) return 0;
  check_round_trip(*url);
  if (auto joined = url->join(reference)) check_round_trip(*joined);
  return 0;
}

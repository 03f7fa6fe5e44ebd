// The rule that takes a deep link from a command line, with the configured settings. Input: the
// arguments separated by NUL, the program path first.
#include "config/context.hpp"
#include "framework/base/panic.hpp"
#include "framework/services/deep-link/deep_link_settings.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fw::deep_link::DeepLinkSettings settings =
      fw::expect_ok(fw::deep_link::read_deep_link_settings(config::plugin_settings().at("deep-link")));
  auto parts = fuzz::split_parts(fuzz::as_text(data, size));
  std::vector<std::string> args(parts.begin(), parts.end());
  auto link = fw::deep_link::deep_link_from_args(settings, args);
  if (!link) return 0;
  FUZZ_CHECK(args.size() == 2);
  FUZZ_CHECK(link->scheme() == "zrl-web");
  return 0;
}

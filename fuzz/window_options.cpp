// A page's window options: the reader, then where a window made from them would start.
#include "config/context.hpp"
#include "framework/app/start_page.hpp"
#include "framework/app/window_options.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fw::AppSettings settings = config::app_settings();
  auto options = fuzz::parse_json(fuzz::as_text(data, size));
  if (!options) return 0;
  auto entry = fw::read_window_options(*options);
  if (!entry) {
    FUZZ_CHECK(!entry.error().message.empty());
    return 0;
  }
  (void)fw::validate_label(entry->label);
  for (bool https : {false, true}) (void)fw::resolve_start_page(entry->url, settings, https);
  return 0;
}

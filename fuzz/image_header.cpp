// The image decoder's front: format and size from the header alone. Input: the encoded bytes.
#include <span>

#include "framework/services/image/image_header.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  // Small limits as well as the defaults, so that the size checks are reached by small inputs.
  for (const fw::image::Limits& limits : {fw::image::Limits{}, fw::image::Limits{.max_side = 64, .max_pixels = 1024}}) {
    auto header = fw::image::read_header(bytes, limits);
    if (!header) continue;
    // Whatever was read fits the limits: no decoder is handed a picture larger than them.
    FUZZ_CHECK(header->width > 0 && header->height > 0);
    FUZZ_CHECK(header->width <= limits.max_side && header->height <= limits.max_side);
    FUZZ_CHECK(uint64_t{header->width} * header->height <= limits.max_pixels);
    FUZZ_CHECK(size >= 6);
  }
  return 0;
}

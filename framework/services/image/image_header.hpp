#pragma once
// The front of the image decoder: recognises PNG, JPEG and ICO and reads their dimensions from the
// header alone, so that a picture too large to decode is refused before any decoder allocates for
// it. Pure: it reads only the bytes it is given.
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw::image {

enum class Format { Png, Jpeg, Ico };

struct Limits {
  size_t max_bytes = 32u << 20;
  uint32_t max_side = 8192;
  uint64_t max_pixels = uint64_t{4096} * 4096;
};

struct Header {
  Format format;
  uint32_t width;
  uint32_t height;  // for ICO, the largest entry
};

// The decoder's name for the format ("png", "jpeg", "ico").
std::string_view format_name(Format f);

// The format and size of an encoded picture, or why it cannot be decoded here.
Result<Header> read_header(std::span<const uint8_t> bytes, const Limits& limits = {});

// Whether a picture of this size fits the limits; the error text names the size.
Status check_size(uint32_t width, uint32_t height, const Limits& limits);
// Whether encoded data of this many bytes fits the limits.
Status check_bytes(uint64_t bytes, const Limits& limits);

}  // namespace fw::image

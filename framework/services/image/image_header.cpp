/*
 * Finds an encoded picture's format from its leading bytes and reads its width and height from the
 * header alone. A PNG gives them in its first chunk and a JPEG in its first frame header, after a
 * walk over the segments before it. An ICO gives them in each directory entry or in the PNG or
 * bitmap that entry holds, and the largest area stands for the file. read_header checks the byte
 * count first and the size last, both against the caller's Limits.
 */
#include "framework/services/image/image_header.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace fw::image {
namespace {

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Readers of fixed-width integers at an offset; each caller first checks that the bytes are there.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t be16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint16_t le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

bool is_png(std::span<const uint8_t> b) {
  return b.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), b.begin());
}

Error bad(std::string_view format, std::string_view why) {
  return error("not a valid " + std::string(format) + " image: " + std::string(why));
}

// The signature, then the IHDR chunk first, as the format requires.
Result<Header> png_header(std::span<const uint8_t> b) {
  // Needs 24 bytes: the 8-byte signature, the first chunk's length and type at 8 and 12, then the
  // width at 16 and the height at 20.
  if (b.size() < 24 || be32(b, 8) != 13 || be32(b, 12) != 0x49484452) return bad("PNG", "no image header");
  return Header{Format::Png, be32(b, 16), be32(b, 20)};
}

// Walks the segments up to the first start-of-frame marker.
Result<Header> jpeg_header(std::span<const uint8_t> b) {
  // Offset 2 skips the start-of-image marker that read_header already matched.
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xff) return bad("JPEG", "broken segment marker");
    const uint8_t marker = b[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // segments without a length
      at += 2;
      continue;
    }
    const uint16_t length = be16(b, at + 2);
    // The length counts its own two bytes, so a value below 2 cannot be a real segment.
    if (length < 2) return bad("JPEG", "broken segment length");
    // Codes from 0xc0 to 0xcf are frame headers, except the three excluded here.
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      if (length < 8 || at + 9 > b.size()) return bad("JPEG", "truncated frame header");
      // The frame header stores the height at offset 5 and the width at 7, each big-endian, so at
      // + 9 bytes must exist to read the width.
      return Header{Format::Jpeg, be16(b, at + 7), be16(b, at + 5)};
    }
    if (marker == 0xda || marker == 0xd9) break;  // scan data or the end before any frame
    // Skips the marker and the segment: a segment at 2 with length 16 leads to the next marker at
    // 20.
    at += 2 + size_t{length};
  }
  return bad("JPEG", "no frame header");
}

// Every entry is checked: the decoder may pick any of them, and an entry may hold a PNG whose
// own header gives its true size.
Result<Header> ico_header(std::span<const uint8_t> b, const Limits& limits) {
  const uint16_t count = le16(b, 4);
  // read_header only routes data of at least 6 bytes here, so the count at offset 4 can be read.
  if (count == 0) return bad("ICO", "no images");
  // Six bytes of header and 16 per entry, so three entries need at least 54 bytes.
  if (b.size() < 6 + size_t{count} * 16) return bad("ICO", "truncated directory");
  Header largest{Format::Ico, 0, 0};
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 6 + i * 16;
    uint32_t width = b[entry] ? b[entry] : 256;
    uint32_t height = b[entry + 1] ? b[entry + 1] : 256;
    const uint32_t size = le32(b, entry + 8);
    const uint32_t offset = le32(b, entry + 12);
    // Compared by subtraction so that offset plus size cannot wrap; an empty entry is refused as
    // well.
    if (size == 0 || offset > b.size() || size > b.size() - offset) return bad("ICO", "entry outside the file");
    auto data = b.subspan(offset, size);
    if (is_png(data)) {
      FW_TRY(const Header inner, png_header(data));
      width = inner.width;
      height = inner.height;
    } else if (data.size() >= 12) {
      // A bitmap entry's own header, twice as high for its mask, may claim more than the directory.
      width = std::max(width, le32(data, 4));
      // The height is read as signed, made positive and halved, so a bitmap height of 64 or -64
      // counts as 32.
      height = std::max(height, static_cast<uint32_t>(std::abs(int64_t{static_cast<int32_t>(le32(data, 8))}) / 2));
    }
    // Each entry must fit the limits, so one oversized entry refuses the whole file.
    FW_CHECK(check_size(width, height, limits));
    // The largest area wins; on a tie the earlier entry stays.
    if (uint64_t{width} * height > uint64_t{largest.width} * largest.height) largest = {Format::Ico, width, height};
  }
  return largest;
}

}  // namespace

std::string_view format_name(Format f) {
  switch (f) {
    case Format::Png: return "png";
    case Format::Jpeg: return "jpeg";
    case Format::Ico: return "ico";
  }
  return "";
}

Status check_size(uint32_t width, uint32_t height, const Limits& limits) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) return error("an image of " + size + " pixels is empty");
  // The product is taken in 64 bits. With the default limits, 8192 x 8192 passes the side check,
  // but its 67,108,864 pixels exceed 16,777,216.
  if (width > limits.max_side || height > limits.max_side || uint64_t{width} * height > limits.max_pixels)
    return error(ErrorKind::NotAllowed, "an image of " + size + " pixels is larger than the limit of " +
                                            std::to_string(limits.max_side) + " pixels a side and " +
                                            std::to_string(limits.max_pixels) + " pixels in all");
  return {};
}

Status check_bytes(uint64_t bytes, const Limits& limits) {
  if (bytes > limits.max_bytes)
    return error(ErrorKind::NotAllowed, "an image of " + std::to_string(bytes) + " bytes is larger than the limit of " +
                                            std::to_string(limits.max_bytes) + " bytes");
  return {};
}

Result<Header> read_header(std::span<const uint8_t> bytes, const Limits& limits) {
  FW_CHECK(check_bytes(bytes.size(), limits));
  Result<Header> header = error("not an image in a known format (PNG, JPEG or ICO)");
  if (is_png(bytes)) {
    header = png_header(bytes);
  } else if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
    header = jpeg_header(bytes);
  } else if (bytes.size() >= 6 && le16(bytes, 0) == 0 && le16(bytes, 2) == 1) {
    header = ico_header(bytes, limits);
  }
  FW_CHECK(header);
  // For PNG and JPEG this is the only size check; ICO entries were each checked already.
  FW_CHECK(check_size(header->width, header->height, limits));
  return header;
}

}  // namespace fw::image

#pragma once
// Pictures for the pages: decoded from PNG, JPEG or ICO bytes or a file, or taken as RGBA.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/app/image.hpp"
#include "framework/base/result.hpp"
#include "framework/services/image/image_header.hpp"

namespace fw::image {

Result<Image> decode(std::span<const uint8_t> bytes, const Limits& limits = {});
// The bytes of a regular file of at most limits.max_bytes.
Result<std::vector<uint8_t>> read_file(const std::string& path, const Limits& limits = {});
// The most memory that decoding a picture of this header takes at once, the decoded picture included.
uint64_t decoding_bytes(const Header& header);
// Pixels given as they are: exactly width * height * 4 bytes.
Result<Image> from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height, const Limits& limits = {});

}  // namespace fw::image

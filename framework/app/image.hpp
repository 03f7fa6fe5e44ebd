#pragma once
// A decoded picture: straight (not premultiplied) RGBA, row after row, four bytes a pixel. The
// pixels are shared and never change, so a picture is cheap to copy into menus and windows.
#include <cstdint>
#include <memory>
#include <vector>

namespace fw {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::shared_ptr<const std::vector<uint8_t>> rgba;

  size_t byte_size() const { return rgba ? rgba->size() : 0; }
  bool operator==(const Image& other) const {
    return width == other.width && height == other.height && (rgba == other.rgba || (rgba && other.rgba && *rgba == *other.rgba));
  }
};

}  // namespace fw

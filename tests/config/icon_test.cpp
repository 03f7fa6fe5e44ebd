/*
 * Checks that config::default_icon returns a 16×16 RGBA picture whose pixel buffer is the same
 * memory on every call and holds at least two opaque colours.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "config/context.hpp"

namespace {

TEST(DefaultIcon, IsASixteenPixelPictureHeldInPlace) {
  fw::RgbaIcon icon = config::default_icon();
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  // 16 × 16 pixels × 4 bytes.
  ASSERT_EQ(icon.rgba.size(), 1024u);
  EXPECT_EQ(config::default_icon().rgba.data(), icon.rgba.data()) << "the pixels must be borrowed, not copied";

  std::set<uint32_t> opaque_colours;
  for (size_t i = 0; i < icon.rgba.size(); i += 4) {
    if (icon.rgba[i + 3] == 0xff) {
      // Packs red, green and blue into 24 bits; pixels that are not fully opaque are skipped.
      opaque_colours.insert(uint32_t{icon.rgba[i]} << 16 | uint32_t{icon.rgba[i + 1]} << 8 | icon.rgba[i + 2]);
    }
  }
  EXPECT_GE(opaque_colours.size(), 2u) << "a picture, not a plain colour";
}

}  // namespace

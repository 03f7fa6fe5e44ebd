#pragma once
// Images as resources of the application, and the reader of an image argument that names one by
// id or gives its encoded bytes (for menus, windows and anything else that shows a picture).
#include <string_view>
#include <vector>

#include "framework/app/image.hpp"
#include "framework/app/invoke.hpp"
#include "framework/services/resources/resource_table.hpp"

namespace fw {

class ImageResource : public Resource {
 public:
  explicit ImageResource(Image image) : image(std::move(image)) {}
  size_t byte_size() const override { return image.byte_size(); }
  const Image image;
};

// Bytes as a base64 text or a list of numbers from 0 to 255.
Result<std::vector<uint8_t>> read_bytes_arg(const Invocation& inv, std::string_view key);
// An image resource id, or encoded PNG, JPEG or ICO bytes as read_bytes_arg reads them.
Result<Image> read_image_arg(const Invocation& inv, std::string_view key);

}  // namespace fw

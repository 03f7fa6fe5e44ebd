// "image": pictures made from encoded bytes, a file or RGBA pixels, kept as resources of the
// application. Decoding runs off the event loop.
#include "framework/app/args.hpp"
#include "framework/base/base64.hpp"
#include "framework/services/core/core_services.hpp"
#include "framework/services/image/decode.hpp"
#include "framework/services/image/image_resource.hpp"

namespace fw {

// A string is read as base64 and an array as a list of bytes. Any other shape, a bad base64 text,
// or an element that is negative, fractional or above 255 is refused with the same message naming
// the key.
Result<std::vector<uint8_t>> read_bytes_arg(const Invocation& inv, std::string_view key) {
  FW_TRY(const Json& v, arg_value(inv, key));
  const auto expected = [&] {
    return arg_refused(inv, key, invalid_type(v, "base64 text or a list of bytes").message);
  };
  if (v.is_string()) {
    auto bytes = base64_decode(v.get_ref<const std::string&>());
    if (!bytes) return expected();
    return std::move(*bytes);
  }
  if (!v.is_array()) return expected();
  std::vector<uint8_t> bytes;
  bytes.reserve(v.size());
  for (const Json& b : v) {
    if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) return expected();
    bytes.push_back(b.get<uint8_t>());
  }
  return bytes;
}

namespace {

Result<ResourceTable*> resources_of(const App& app) {
  if (ResourceTable* table = resource_table(app)) return table;
  return error(ErrorKind::Unavailable, "the resources service is not registered");
}

Result<Image> image_by_id(const Invocation& inv, ResourceId rid) {
  FW_TRY(ResourceTable* table, resources_of(inv.app()));
  FW_TRY(auto resource, table->get<ImageResource>(rid, "an image"));
  return resource->image;
}

}  // namespace

Result<Image> read_image_arg(const Invocation& inv, std::string_view key) {
  FW_TRY(const Json& v, arg_value(inv, key));
  // A number is taken as a resource id and anything else as encoded bytes, decoded with the
  // default limits on the calling thread.
  if (v.is_number()) {
    FW_TRY(ResourceId rid, arg_resource_id(inv, key));
    return image_by_id(inv, rid);
  }
  FW_TRY(auto bytes, read_bytes_arg(inv, key));
  return image::decode(bytes);
}

namespace core_services {
namespace {

Result<Json> keep(const Invocation& inv, Image image) {
  FW_TRY(ResourceTable* table, resources_of(inv.app()));
  FW_TRY(ResourceId id, table->add(std::make_shared<ImageResource>(std::move(image))));
  return id;
}

// The memory the decoder needs is taken from the resources' budget before it runs, so that many
// decodes at once cannot pass the budget together; the picture keeps its part, the rest goes back.
Result<Json> decode_and_keep(const Invocation& inv, Result<std::vector<uint8_t>> loaded) {
  // The header is read and checked before any reservation, so data of the wrong format or size
  // costs no budget. If reserve fails, the decoder never runs.
  FW_TRY(auto bytes, std::move(loaded));
  FW_TRY(auto header, image::read_header(bytes));
  FW_TRY(ResourceTable* table, resources_of(inv.app()));
  FW_TRY(auto reserved, table->reserve(image::decoding_bytes(header)));
  FW_TRY(Image image, image::decode(bytes));
  FW_TRY(ResourceId id, table->add(std::make_shared<ImageResource>(std::move(image)), std::move(reserved)));
  return id;
}

// Deferred: `load` runs on the runtime with what the call gave, and what it loads is decoded there
// and kept; the call is answered with the new image's id.
template <class Given, class Load>
void decode_off_loop(Invocation inv, Result<Given> given, Load load) {
  // A failed argument read is refused before spawning, so only a call whose input reads reaches
  // the runtime.
  if (!given) return inv.resolver.reject(std::move(given).error());
  App app = inv.app();
  // inv is moved into the task, which settles its resolver with the new id or with the first error
  // from loading, decoding or keeping.
  app.spawn([inv = std::move(inv), given = std::move(given).value(), load]() mutable {
    inv.resolver.settle(decode_and_keep(inv, load(std::move(given))));
  });
}

Result<Image> image_from_rgba(const Invocation& inv) {
  FW_TRY(double width, arg<double>(inv, "width"));
  FW_TRY(double height, arg<double>(inv, "height"));
  // Width and height arrive as JSON numbers. Negative values, values above UINT32_MAX and
  // fractional values are refused; for example, 2.5 casts to 2, which differs from it.
  for (auto [key, value] : {std::pair{"width", width}, std::pair{"height", height}})
    if (value < 0 || value > UINT32_MAX || value != static_cast<uint32_t>(value))
      return arg_refused(inv, key, "a whole number of pixels");
  FW_TRY(auto rgba, read_bytes_arg(inv, "rgba"));
  // from_rgba checks the size against the limits and the byte count against the size; for example,
  // 2 x 3 pixels need exactly 24 bytes.
  return image::from_rgba(std::move(rgba), static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

Result<Image> with_image(const Invocation& inv) {
  FW_TRY(ResourceId rid, arg_resource_id(inv));
  return image_by_id(inv, rid);
}

class ImageService : public Service {
 public:
  ImageService() {
    // "new" runs on the loop, since it takes the pixels as given and decodes nothing.
    command("new", [](const Invocation& inv) -> Result<Json> {
      FW_TRY(Image image, image_from_rgba(inv));
      return keep(inv, std::move(image));
    });
    // The bytes argument is read on the loop; only the decoding moves to the runtime.
    deferred_command("from_bytes", [](Invocation inv) {
      auto bytes = read_bytes_arg(inv, "bytes");
      decode_off_loop(std::move(inv), std::move(bytes),
                      [](std::vector<uint8_t> given) { return Result<std::vector<uint8_t>>(std::move(given)); });
    });
    // Only the path is read on the loop; opening and reading the file happen on the runtime, like
    // the decoding.
    deferred_command("from_path", [](Invocation inv) {
      auto path = arg<std::string>(inv, "path");
      decode_off_loop(std::move(inv), std::move(path),
                      [](const std::string& given) { return image::read_file(given); });
    });
    command("rgba", [](const Invocation& inv) -> Result<Json> {
      FW_TRY(Image image, with_image(inv));
      const auto& px = *image.rgba;
      // The pixels are answered as base64 text of width * height * 4 bytes, row after row.
      return base64_encode(std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
    });
    command("size", [](const Invocation& inv) -> Result<Json> {
      FW_TRY(Image image, with_image(inv));
      return Json{{"width", image.width}, {"height", image.height}};
    });
  }
  std::string_view name() const override { return "image"; }
};

}  // namespace

std::unique_ptr<Service> make_image_service() { return std::make_unique<ImageService>(); }

}  // namespace core_services
}  // namespace fw

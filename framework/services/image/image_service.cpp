// "image": pictures made from encoded bytes, a file or RGBA pixels, kept as resources of the
// application. Decoding runs off the event loop.
#include "framework/app/args.hpp"
#include "framework/base/base64.hpp"
#include "framework/services/core/core_services.hpp"
#include "framework/services/image/decode.hpp"
#include "framework/services/image/image_resource.hpp"

namespace fw {

Result<std::vector<uint8_t>> read_bytes_arg(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return v.error();
  const auto expected = [&] {
    return arg_refused(inv, key, invalid_type(*v, "base64 text or a list of bytes").message);
  };
  if (v->is_string()) {
    auto bytes = base64_decode(v->get_ref<const std::string&>());
    if (!bytes) return expected();
    return std::move(*bytes);
  }
  if (!v->is_array()) return expected();
  std::vector<uint8_t> bytes;
  bytes.reserve(v->size());
  for (const Json& b : *v) {
    if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) return expected();
    bytes.push_back(b.get<uint8_t>());
  }
  return bytes;
}

Result<Image> image_by_id(const Invocation& inv, ResourceId rid) {
  ResourceTable* table = resource_table(inv.app());
  if (!table) return error("the resources service is not registered");
  auto r = table->get<ImageResource>(rid, "an image");
  if (!r) return r.error();
  return (*r)->image;
}

Result<Image> read_image_arg(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return v.error();
  if (v->is_number()) {
    auto rid = arg_resource_id(inv, key);
    if (!rid) return rid.error();
    return image_by_id(inv, *rid);
  }
  auto bytes = read_bytes_arg(inv, key);
  if (!bytes) return bytes.error();
  return image::decode(*bytes);
}

namespace core_services {
namespace {

Result<ResourceId> keep(const Invocation& inv, Result<Image> image) {
  if (!image) return image.error();
  ResourceTable* table = resource_table(inv.app());
  if (!table) return error("the resources service is not registered");
  return table->add(std::make_shared<ImageResource>(std::move(*image)));
}

// The memory the decoder needs is taken from the resources' budget before it runs, so that many
// decodes at once cannot pass the budget together; the picture keeps its part, the rest goes back.
Result<ResourceId> decode_and_keep(const Invocation& inv, Result<std::vector<uint8_t>> bytes) {
  if (!bytes) return bytes.error();
  auto header = image::read_header(*bytes);
  if (!header) return header.error();
  ResourceTable* table = resource_table(inv.app());
  if (!table) return error("the resources service is not registered");
  auto reserved = table->reserve(image::decoding_bytes(*header));
  if (!reserved) return reserved.error();
  auto image = image::decode(*bytes);
  if (!image) return image.error();
  return table->add(std::make_shared<ImageResource>(std::move(*image)), std::move(*reserved));
}

// Runs `load` on the runtime, decodes what it gives and answers with the new image's id.
template <class F>
void decode_off_loop(Invocation inv, F load) {
  App app = inv.app();
  app.spawn([inv = std::move(inv), load = std::move(load)]() mutable { answer(inv, decode_and_keep(inv, load())); });
}

Result<Image> image_from_rgba(const Invocation& inv) {
  auto width = arg<double>(inv, "width");
  auto height = width ? arg<double>(inv, "height") : width;
  if (!height) return height.error();
  for (auto [key, value] : {std::pair{"width", *width}, std::pair{"height", *height}})
    if (value < 0 || value > UINT32_MAX || value != static_cast<uint32_t>(value))
      return arg_refused(inv, key, "a whole number of pixels");
  auto rgba = read_bytes_arg(inv, "rgba");
  if (!rgba) return rgba.error();
  return image::from_rgba(std::move(*rgba), static_cast<uint32_t>(*width), static_cast<uint32_t>(*height));
}

class ImageService : public Service {
 public:
  ImageService() {
    deferred_command("new", [](Invocation inv) {
      auto image = image_from_rgba(inv);
      answer(inv, keep(inv, std::move(image)));
    });
    deferred_command("from_bytes", [](Invocation inv) {
      auto bytes = read_bytes_arg(inv, "bytes");
      if (!bytes) return inv.resolver.reject(bytes.error().message);
      decode_off_loop(std::move(inv), [bytes = std::move(*bytes)]() mutable { return Result<std::vector<uint8_t>>(std::move(bytes)); });
    });
    deferred_command("from_path", [](Invocation inv) {
      auto path = arg<std::string>(inv, "path");
      if (!path) return inv.resolver.reject(path.error().message);
      decode_off_loop(std::move(inv), [path = std::move(*path)] { return image::read_file(path); });
    });
    deferred_command("rgba", [](Invocation inv) {
      auto image = with_image(inv);
      if (!image) return inv.resolver.reject(image.error().message);
      const auto& px = *image->rgba;
      inv.resolver.resolve(base64_encode(std::string_view(reinterpret_cast<const char*>(px.data()), px.size())));
    });
    deferred_command("size", [](Invocation inv) {
      auto image = with_image(inv);
      if (!image) return inv.resolver.reject(image.error().message);
      inv.resolver.resolve(Json{{"width", image->width}, {"height", image->height}});
    });
  }
  std::string_view name() const override { return "image"; }

 private:
  static Result<Image> with_image(const Invocation& inv) {
    auto rid = arg_resource_id(inv);
    if (!rid) return rid.error();
    return image_by_id(inv, *rid);
  }
};

}  // namespace

std::unique_ptr<Service> make_image_service() { return std::make_unique<ImageService>(); }

}  // namespace core_services
}  // namespace fw

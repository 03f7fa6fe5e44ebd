#include "framework/ipc/message.hpp"

#include "framework/base/base64.hpp"

namespace fw::ipc {

Result<PageCall> decode_page_call(std::string_view body) {
  if (body.size() > kMaxMessageBytes)
    return error("message of " + std::to_string(body.size()) + " bytes exceeds the limit of " +
                 std::to_string(kMaxMessageBytes));
  Json doc = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return error("message is not valid JSON");
  if (!doc.is_object()) return error("message is not a JSON object");
  auto id = doc.find("id");
  if (id == doc.end() || !id->is_number_unsigned()) return error("message field \"id\" must be an unsigned integer");
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string()) return error("message field \"cmd\" must be a string");
  auto key = doc.find("key");
  if (key == doc.end() || !key->is_string()) return error("message field \"key\" must be a string");

  PageCall call{.id = id->get<uint64_t>(), .command = cmd->get<std::string>(), .key = key->get<std::string>(),
                .payload = Json::object()};
  auto payload = doc.find("payload");
  auto bytes = doc.find("bytes");
  if (payload != doc.end() && bytes != doc.end()) return error("message has both \"payload\" and \"bytes\"");
  if (bytes != doc.end()) {
    if (!bytes->is_string()) return error("message field \"bytes\" must be a base64 string");
    auto decoded = base64_decode(bytes->get_ref<const std::string&>());
    if (!decoded) return error("message field \"bytes\" is not valid base64");
    call.payload = std::move(*decoded);
  } else if (payload != doc.end()) {
    call.payload = std::move(*payload);
  }
  return call;
}

}  // namespace fw::ipc

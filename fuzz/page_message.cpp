// A page message as the bridge receives it: the decoder, then the argument readers that every
// handler uses, over every key the arguments hold and one they do not.
#include "framework/app/invoke.hpp"
#include "framework/ipc/message.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// The reader takes the payloads the JSON library takes and reads the same values from them; what
// it refuses as not JSON, the library refuses too.
void check_payload_against_the_json_library(std::string_view payload) {
  const std::string message = R"({"key":"k","id":7,"cmd":"c","payload":)" + std::string(payload) + "}";
  const fw::Json reference = fw::Json::parse(message, nullptr, false);
  auto decoded = fw::ipc::decode_page_call(message, "k");
  if (const auto* call = std::get_if<fw::ipc::PageCall>(&decoded)) {
    FUZZ_CHECK(!reference.is_discarded() && std::get<fw::Json>(call->payload).dump() == reference["payload"].dump());
  } else {
    const auto& refused = std::get<fw::ipc::RefusedCall>(decoded);
    FUZZ_CHECK(reference.is_discarded() || refused.reason != "message is not valid JSON");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_payload_against_the_json_library(fuzz::as_text(data, size));
  auto decoded = fw::ipc::decode_page_call(fuzz::as_text(data, size), "k");  // the seeds' key
  auto* call = std::get_if<fw::ipc::PageCall>(&decoded);
  if (!call) return 0;
  fw::Invocation inv{
      .message = {.command = call->command, .webview = fw::WebviewWindow(nullptr, "main", 1),
                  .payload = std::move(call->payload)},
      .resolver = fw::Resolver(nullptr, 1, call->id, nullptr),
      .grants = {},
  };
  std::vector<std::string> keys = {"", "url", "with"};
  if (const auto* args = std::get_if<fw::Json>(&inv.message.payload); args && args->is_object()) {
    for (const auto& item : args->items()) keys.push_back(item.key());
  }
  for (const auto& key : keys) {
    auto value = fw::arg_value(inv, key);
    auto text = fw::arg_string(inv, key);
    auto optional_text = fw::arg_optional_string(inv, key);
    FUZZ_CHECK(!text || value);
    FUZZ_CHECK(!text || (optional_text && *optional_text && **optional_text == *text));
  }
  return 0;
}

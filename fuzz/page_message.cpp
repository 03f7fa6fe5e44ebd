// A page message as the bridge receives it: the decoder, then the argument readers that every
// handler uses, over every key the arguments hold and one they do not.
#include "framework/app/invoke.hpp"
#include "framework/ipc/message.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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

// The frame a second start sends to the running instance, as the running instance reads it.
#include "framework/services/single-instance/instance_message.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {
constexpr std::string_view kKind = "com.dunakest-sic";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view frame = fuzz::as_text(data, size);
  using namespace fw::single_instance;
  // Every text comes back as valid UTF-8, which the replacement leaves alone.
  std::string replaced = replace_invalid_utf8(frame);
  FUZZ_CHECK(replace_invalid_utf8(replaced) == replaced);
  (void)frame_body_length(frame.substr(0, std::min(frame.size(), kFramePrefixBytes)));
  auto message = decode_instance_message(kKind, frame);
  if (!message) return 0;
  FUZZ_CHECK(!message->args.empty());
  auto again = decode_instance_message(kKind, encode_instance_message(kKind, *message));
  FUZZ_CHECK(again.ok() && *again == *message);
  return 0;
}

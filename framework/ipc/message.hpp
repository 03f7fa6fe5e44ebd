#pragma once
// Decoding of the messages pages send through the bridge script:
//   {"id": <call id>, "cmd": "<command>", "key": "<run key>", "payload": <JSON arguments>}
// or, for a raw-bytes call, "bytes": "<base64>" in place of "payload".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw::ipc {

inline constexpr size_t kMaxMessageBytes = 16u << 20;

struct PageCall {
  uint64_t id = 0;
  std::string command;
  std::string key;
  Payload payload;
};

Result<PageCall> decode_page_call(std::string_view body);

}  // namespace fw::ipc

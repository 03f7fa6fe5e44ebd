#pragma once
// Decoding of the messages pages send through the bridge script:
//   {"id": <call id>, "cmd": "<command>", "key": "<run key>", "payload": <JSON arguments>}
// or, for a raw-bytes call, "bytes": "<base64>" in place of "payload".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/base/json.hpp"

namespace fw {

// What a call carries: JSON arguments, or raw bytes.
using Bytes = std::vector<uint8_t>;
using Payload = std::variant<Json, Bytes>;

}  // namespace fw

namespace fw::ipc {

inline constexpr size_t kMaxMessageBytes = 16u << 20;
// The message object itself is the first level. Deeper values are refused while they are read, so
// no tree too deep to copy, print or free is ever built.
inline constexpr size_t kMaxMessageDepth = 128;

struct PageCall {
  uint64_t id = 0;
  std::string command;
  Payload payload;
};

// Why a message was refused, and the call it belongs to when that much could be read: an "id" and
// a "key" equal to the expected one, both at the top level of the message.
struct RefusedCall {
  std::string reason;
  std::optional<uint64_t> id;
};

// A call whose key is this run's, or why not. Reading stops as soon as the top-level "key" differs
// from `expected_key`.
std::variant<PageCall, RefusedCall> decode_page_call(std::string_view body, std::string_view expected_key);

// The first bytes of a text received from a page, quoted and escaped for a diagnostic line.
std::string quoted_excerpt(std::string_view text);

}  // namespace fw::ipc

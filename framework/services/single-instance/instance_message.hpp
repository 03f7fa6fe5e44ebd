#pragma once
// What a second start sends to the running instance: its command line (program path first) and its
// working directory. On the socket it is one frame:
//   u32 body length, then the body: fields, each a u32 length and its bytes, in the order
//   kind, working directory, arguments...
// All numbers are little-endian. The kind names the application, so a frame meant for another one
// is refused.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"

namespace fw::single_instance {

inline constexpr size_t kFramePrefixBytes = 4;
// Linux caps a command line near 2 MiB; twice that leaves room for the working directory.
inline constexpr size_t kMaxFrameBodyBytes = 4u << 20;

struct InstanceMessage {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const InstanceMessage&) const = default;
};

std::string encode_instance_message(std::string_view kind, const InstanceMessage& message);

// The body length that a frame's prefix announces, refused beyond kMaxFrameBodyBytes.
Result<size_t> frame_body_length(std::string_view prefix);

// A whole frame, prefix included. Every text comes back as valid UTF-8.
Result<InstanceMessage> decode_instance_message(std::string_view kind, std::string_view frame);

// Each maximal ill-formed sequence becomes U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace fw::single_instance

#pragma once
// Pieces shared by the readers of minisign's key and signature files: their lines, their comment
// prefixes and their base64 lines of a fixed length.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"

namespace fw::updater {

// Exactly `count` lines, each ended by "\n" (the last may lack it); "\r" before a "\n" is dropped.
// Nothing may follow the last line.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text, std::size_t count);

// The text after `prefix`, or nothing when the line does not start with it.
std::optional<std::string_view> after_prefix(std::string_view line, std::string_view prefix);

// The line decoded from standard base64 into exactly `size` bytes; `what` names it in the errors.
Result<std::vector<uint8_t>> decode_fixed(std::string_view line, std::size_t size, std::string_view what);

// minisign's display of a key id: the eight bytes as one little-endian number in upper-case hex.
std::string key_id_hex(const uint8_t* id);

inline constexpr std::size_t kKeyIdSize = 8;

}  // namespace fw::updater

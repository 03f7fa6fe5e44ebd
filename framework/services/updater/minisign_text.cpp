/*
 * Small helpers for minisign text: splitting it into a fixed number of lines, stripping a prefix,
 * decoding a base64 line of a fixed size and printing a key id. The views they return point into
 * the caller's text.
 */
#include "framework/services/updater/minisign_text.hpp"

#include "framework/base/base64.hpp"

namespace fw::updater {

std::optional<std::vector<std::string_view>> split_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  // Stops after count lines; anything left over then fails. "a\nb\n" with count 2 gives {"a","b"},
  // while "a\n\nb" gives "a" and "" and then fails on the remaining "b".
  while (!text.empty() && lines.size() < count) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a "\r" right before a "\n" is dropped; a last line without "\n" keeps its trailing
    // "\r".
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  if (lines.size() != count || !text.empty()) return std::nullopt;
  return lines;
}

std::optional<std::string_view> after_prefix(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

Result<std::vector<uint8_t>> decode_fixed(std::string_view line, std::size_t size, std::string_view what) {
  auto bytes = base64_decode(line);
  if (!bytes) return error(std::string(what) + " is not valid base64");
  if (bytes->size() != size)
    return error(std::string(what) + " holds " + std::to_string(bytes->size()) + " bytes instead of " +
                 std::to_string(size));
  return std::move(*bytes);
}

std::string key_id_hex(const uint8_t* id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte down, so the most significant byte of the little-endian number is
  // printed first.
  for (std::size_t i = kKeyIdSize; i-- > 0;) {
    out.push_back(digits[id[i] >> 4]);
    out.push_back(digits[id[i] & 15]);
  }
  return out;
}

}  // namespace fw::updater

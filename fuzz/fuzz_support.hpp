#pragma once
// Small helpers shared by the fuzz targets: splitting one input into several texts, and a check
// that stops the run with a report when a property of the code under test does not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include <string>

#include "framework/base/json.hpp"
#include "framework/base/stdio.hpp"

namespace fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every NUL byte: a seed file writes its parts with "\0" between them.
inline std::vector<std::string_view> split_parts(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t cut = input.find('\0');
    parts.push_back(input.substr(0, cut));
    if (cut == std::string_view::npos) return parts;
    input.remove_prefix(cut + 1);
  }
}

inline std::optional<fw::Json> parse_json(std::string_view text) {
  fw::Json doc = fw::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  fw::err_line(std::string(file) + ":" + std::to_string(line) + ": property violated: " + what);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond) ((cond) ? void(0) : ::fuzz::fail(#cond, __FILE__, __LINE__))

/*
 * Tests a name one character at a time: with punctuation "._-+", "tar.gz" passes while ".png",
 * "a/b" and the empty name fail.
 */
#include "framework/services/desktop/command_args.hpp"

#include <algorithm>

namespace fw {

bool is_plain_name(std::string_view s, std::string_view punctuation) {
  return !s.empty() && s.front() != '.' && std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           punctuation.find(c) != std::string_view::npos;
  });
}

}  // namespace fw

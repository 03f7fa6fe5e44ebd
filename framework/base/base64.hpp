#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

std::string base64_encode(std::string_view bytes);
// Standard alphabet with padding; nothing else is accepted.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace fw

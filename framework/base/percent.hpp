#pragma once
#include <string>
#include <string_view>

namespace fw {

// Every byte but the RFC 3986 unreserved ones (letters, digits, "-", ".", "_", "~") becomes "%XX"
// with upper-case hex digits.
std::string percent_encode(std::string_view bytes);

}  // namespace fw

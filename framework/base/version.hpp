#pragma once
#include <string_view>

namespace fw {
// The version of the desktop webview framework itself.
inline constexpr std::string_view kFrameworkVersion = "0.3.1";
}

#pragma once
// The application's own protocol: pages served from the embedded assets live at this address.
#include <string_view>

namespace fw {
inline constexpr std::string_view kAppProtocolScheme = "selvarin";
inline constexpr std::string_view kAppProtocolHost = "localhost";
inline constexpr std::string_view kAppProtocolBase = "selvarin://localhost/";
}  // namespace fw

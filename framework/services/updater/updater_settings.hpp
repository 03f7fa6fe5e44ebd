#pragma once
// The updater's settings entry and the endpoints of one update check.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/json.hpp"
#include "framework/base/result.hpp"
#include "framework/base/url.hpp"

namespace fw::updater {

enum class InstallMode : uint8_t { BasicUi, Quiet, Passive };

struct WindowsOptions {
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
};

struct UpdaterSettings {
  bool dangerous_insecure_transport_protocol = false;
  std::vector<Url> endpoints;  // may hold the substitution markers, percent-encoded
  std::string pubkey;
  std::optional<WindowsOptions> windows;
};

inline constexpr std::string_view insecure_endpoint_message =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view no_endpoints_message = "Updater does not have any endpoints set.";

// Keys the updater does not know are ignored.
Result<UpdaterSettings> read_updater_settings(const Json& entry);

// What one check substitutes for "{{current_version}}", "{{target}}" and "{{arch}}".
struct CheckValues {
  std::string current_version;
  std::string target;
  std::string arch;
};

// The endpoints of one check, markers replaced; fails when none is configured.
Result<std::vector<Url>> check_endpoints(const UpdaterSettings& settings, const CheckValues& values);

}  // namespace fw::updater

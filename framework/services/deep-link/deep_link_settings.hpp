#pragma once
// The deep-link service's settings entry and the rule that takes a link from a command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/json.hpp"
#include "framework/base/result.hpp"
#include "framework/base/url.hpp"

namespace fw::deep_link {

struct DesktopProtocol {
  std::vector<std::string> schemes;
};

struct DeepLinkSettings {
  std::vector<DesktopProtocol> desktop;
  std::vector<Json> mobile;  // associated domains; carried for the mobile platforms, not read here
};

// "desktop" is one protocol record or a list of them; "mobile" is a list. A null entry means none.
Result<DeepLinkSettings> read_deep_link_settings(const Json& entry);

// Whether a desktop protocol record lists the scheme.
bool configured_scheme(const DeepLinkSettings& settings, std::string_view scheme);

// The link in a command line (program path first): exactly one argument, an absolute URL of one
// of the configured schemes.
std::optional<Url> deep_link_from_args(const DeepLinkSettings& settings, const std::vector<std::string>& args);

}  // namespace fw::deep_link

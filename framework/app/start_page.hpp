#pragma once
// Window labels and where a new webview starts.
#include <string>
#include <string_view>

#include "framework/app/settings.hpp"
#include "framework/app/window_entry.hpp"
#include "framework/base/result.hpp"
#include "framework/base/url.hpp"

namespace fw {

inline constexpr std::string_view invalid_label_message =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

inline constexpr size_t kMaxLabelBytes = 256;

// Unicode letters and digits and "-", "/", ":", "_", in valid UTF-8; at least one, at most
// kMaxLabelBytes bytes.
Status validate_label(std::string_view label);
// "a window with label `X` already exists"
std::string duplicate_label_error(std::string_view label);

// The remote frontend when there is one, else the application protocol's address. The engines of
// this framework serve that protocol under its own scheme only, so a webview's wish for an https
// form leaves it unchanged.
Url base_address(const AppSettings& settings);

struct ResolvedStartPage {
  Url url;
  bool under_base = false;  // same scheme, host and port as the base: the page is the application's own
};

// "index.html" is the base itself, query and all; any other path is joined to the base; URLs stay as
// they are. A window starts only on an http, https or application-protocol address or on about:blank.
Result<ResolvedStartPage> resolve_start_page(const StartPage& page, const AppSettings& settings,
                                             bool use_https_scheme);

}  // namespace fw

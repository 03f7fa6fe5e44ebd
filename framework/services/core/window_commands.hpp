#pragma once
// What the window and webview services share: window states as page JSON, and windows made from a
// page's options.
#include <functional>

#include "framework/app/invoke.hpp"
#include "framework/app/window_state.hpp"
#include "framework/base/json.hpp"

namespace fw::core_services {

Backend& backend_of(const Invocation& inv);

// The state of the window the command addresses.
Result<WindowState> addressed_state(const Invocation& inv);
// What `pick` reads of that state.
Result<Json> read_state(const Invocation& inv, const std::function<Json(const WindowState&)>& pick);

Json size_json(PhysicalSize size);
Json position_json(PhysicalPosition position);
Json monitor_json(const Monitor& monitor);
Json theme_json(Theme theme);

// {"options": {...}}: a new window with its webview, from the same keys as a configured entry.
// Answers {"label": ...}.
Result<Json> create_window_from_options(const Invocation& inv);

}  // namespace fw::core_services

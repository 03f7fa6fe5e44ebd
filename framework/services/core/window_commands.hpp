#pragma once
// What the window and webview services share: window states as page JSON, and windows made from a
// page's options.
#include <functional>

#include "framework/app/invoke.hpp"
#include "framework/app/window_state.hpp"
#include "framework/base/json.hpp"

namespace fw::core_services {

Backend& backend_of(const Invocation& inv);

// Answers with what `pick` reads of the addressed window's state.
void answer_from_state(Invocation& inv, const std::function<Json(const WindowState&)>& pick);

Json size_json(PhysicalSize size);
Json position_json(PhysicalPosition position);
Json monitor_json(const Monitor& monitor);
Json theme_json(Theme theme);

// {"options": {...}}: a new window with its webview, from the same keys as a configured entry.
// Answers {"label": ...} once it exists.
void create_window_from_options(Invocation inv);

}  // namespace fw::core_services

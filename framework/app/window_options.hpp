#pragma once
// The reader of a page's window options: the JSON object that a create request carries, with the
// same keys as a configured window entry.
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/window_entry.hpp"
#include "framework/base/json.hpp"
#include "framework/base/result.hpp"

namespace fw {

// Absent keys take their defaults. An unknown key, a key given in two forms, or a value of the
// wrong type refuses the whole object.
Result<WindowEntry> read_window_options(const Json& options);

// Every accepted key form, each key's forms together, in schema order.
const std::vector<std::string>& window_option_key_forms();

// An http or https URL is external, any other URL keeps its scheme, and text that is no URL is a
// path of the application.
Result<StartPage> start_page_from_text(std::string_view text);

}  // namespace fw

#pragma once
// The page bridge's web-process half (backend/webprocess) is compiled into the program and written
// to a private folder, from which WebKit loads it into each web process. The folder is named by the
// module's content, so a program and the module it was built with always go together, whichever
// version of the program wrote a folder before.
#include <string>

#include "framework/base/result.hpp"

namespace fw::gtk {

// The folder under `data_directory` that holds this program's module, written there when missing or
// different; the modules of earlier builds are removed.
Result<std::string> page_bridge_module_folder(const std::string& data_directory);

}  // namespace fw::gtk

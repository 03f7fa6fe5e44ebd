#pragma once
// The page bridge's web-process half (backend/webprocess) is compiled into the program and written
// to a private folder, from which WebKit loads every module into each web process. The folder is
// named by the module's content, so a program and the module it was built with always go together,
// whichever version of the program wrote a folder before.
#include <string>

#include "framework/base/result.hpp"

namespace fw::gtk {

// The folder that holds this program's module and nothing else: under `data_directory`, or under
// `runtime_directory` when the data folder cannot hold it safely (read-only, full, or open to other
// accounts). The modules of earlier builds are removed.
Result<std::string> page_bridge_module_folder(const std::string& data_directory, const std::string& runtime_directory);

}  // namespace fw::gtk

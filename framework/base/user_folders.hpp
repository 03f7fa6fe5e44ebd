#pragma once
// The user's own folders, for data that others must neither read nor take over.
#include <string>

#include "framework/base/result.hpp"

namespace fw {

// $HOME when it is an absolute path, else the home folder of the user database's entry for this
// user: a program started without an environment still finds the user's own folder.
Result<std::string> home_folder();

// $XDG_RUNTIME_DIR when it is an absolute path, else the user's cache folder ($XDG_CACHE_HOME when
// absolute, else .cache in the home folder). Its user checks that nobody else can change it.
Result<std::string> runtime_folder();

// Creates whichever folders of the absolute `path` are missing, each with mode 0700; folders that
// exist are left as they are.
Status create_private_folders(const std::string& path);

}  // namespace fw

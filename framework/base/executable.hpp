#pragma once
// The path of the running program's file, read once: after an update has renamed a new file into
// its place, the kernel's link for this process names the old, deleted file, while a restart and
// the next update must use the path.
#include <string>

#include "framework/base/result.hpp"

namespace fw {

Result<std::string> executable_path();

}  // namespace fw

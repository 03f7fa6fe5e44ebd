#pragma once
// Opening of addresses and files by the system, within the scope lists of the calling grants.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/app/service.hpp"

namespace fw::opener {

// Hands `target` to the default handler (no program) or to the named program.
using Launcher = std::function<Status(const std::string& target, const std::optional<std::string>& program)>;

// Runs xdg-open, or the program, with the target as its one argument; no shell is involved.
Status launch_detached(const std::string& target, const std::optional<std::string>& program);

std::unique_ptr<Service> make_service(Launcher launcher);

}  // namespace fw::opener

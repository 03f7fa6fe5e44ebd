#pragma once
// The embedded application configuration: every value is compiled in, nothing is read at run time.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/acl/access.hpp"
#include "framework/app/app_context.hpp"
#include "framework/app/settings.hpp"

namespace config {

// The whole application context, built in a fixed order; a built-in literal that does not parse
// panics.
fw::AppContext build_context();

// The pieces, in the order build_context makes them.
std::vector<fw::WindowEntry> window_entries();             // "main", then "splash"
fw::SecuritySettings security_settings();
fw::BuildSettings build_settings();                         // parses the frontend location
fw::BundleSettings bundle_settings();
fw::PluginSettings plugin_settings();                       // "process", "updater", "window", "deep-link"
fw::AppSettings app_settings();                             // all of the above, assembled
fw::PackageDetails package_details();
fw::RgbaIcon default_icon();
fw::PageScriptList page_scripts();
fw::acl::PermissionCatalog permission_catalog();            // 18 keys, "core" first
fw::acl::CommandGrants granted_commands();                  // 145 keys; patterns compiled per grant
std::map<uint64_t, fw::acl::ScopeLists> command_scopes();   // ids 1 and 2
std::map<std::string, fw::acl::ScopeLists, std::less<>> plugin_scopes();  // "opener"
fw::acl::AccessTable access_table(fw::acl::CommandGrants granted);

}  // namespace config

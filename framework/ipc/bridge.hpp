#pragma once
// The command bridge: every page command passes here before it reaches a service or the shell.
#include <string>
#include <string_view>

#include "framework/acl/access.hpp"
#include "framework/app/backend.hpp"
#include "framework/app/settings.hpp"

namespace fw {
class AppCore;
}

namespace fw::ipc {

// 128 bits from the OS random source, as 32 hex digits; made once per run.
std::string make_run_key();

// Whether a page counts as one of the application's own.
acl::PageOrigin is_local_page(std::string_view page_url, const AppSettings& settings);

// Checks, routes and answers one message from a page (loop thread).
PageMessageReceipt handle_page_message(AppCore& core, WindowId window, std::string_view body, std::string_view page_url);

// "plugin:<name>|<command>" split as the bridge reads it; nullopt for an application command.
struct ServiceKey {
  std::string_view plugin;
  std::string_view command;
};
std::optional<ServiceKey> split_service_key(std::string_view key);

}  // namespace fw::ipc

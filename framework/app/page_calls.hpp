#pragma once
// A page's call on its way in: the message read within its bounds, the page classified, the run key
// and the access table checked, the call routed to its service or to the application's dispatcher.
#include <optional>
#include <string_view>

#include "framework/acl/access.hpp"
#include "framework/app/backend.hpp"
#include "framework/app/settings.hpp"
#include "framework/base/web_origin.hpp"

namespace fw {

class AppCore;

// The origin of the application's remote frontend; none when its pages come from elsewhere.
std::optional<WebOrigin> frontend_origin(const AppSettings& settings);
// Whether a page counts as one of the application's own: the program's own protocol, or the
// frontend's origin.
acl::PageOrigin is_local_page(std::string_view page_url, const std::optional<WebOrigin>& frontend);

// Checks, routes and answers one message from a page (loop thread). The call takes the reply handle;
// it is left where it is only when a panic stops the reading.
void handle_page_message(AppCore& core, WindowId window, std::string_view body, std::string_view page_url,
                         PageReplyHandle& reply);

// "plugin:<name>|<command>" split as the router reads it; nullopt for an application command.
struct ServiceKey {
  std::string_view plugin;
  std::string_view command;
};
std::optional<ServiceKey> split_service_key(std::string_view key);

}  // namespace fw

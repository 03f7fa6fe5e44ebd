/*
 * Takes one message from a page to its answer. The body is decoded against the run's key; a
 * refused message is logged, then refused on the raw reply handle or rejected through a Resolver.
 * Otherwise the page URL is classed as local or remote, the access table is asked for grants, and
 * the call is routed to a service or to the application's dispatcher. From the moment the Resolver
 * takes the reply handle, every path answers through it, and each branch moves the handle out so
 * it answers once.
 */
#include "framework/app/page_calls.hpp"

#include <utility>

#include "framework/app/core.hpp"
#include "framework/app/invoke.hpp"
#include "framework/app/protocol.hpp"
#include "framework/base/web_origin.hpp"
#include "framework/ipc/diagnostics.hpp"
#include "framework/ipc/message.hpp"

namespace fw {
namespace {

constexpr std::string_view kServicePrefix = "plugin:";

Error not_allowed(std::string_view key) {
  return error(ErrorKind::NotAllowed, "Command " + std::string(key) + " not allowed by ACL");
}
Error command_not_found(std::string_view name) {
  return error(ErrorKind::NotFound, "Command " + std::string(name) + " not found");
}
Error plugin_not_found(std::string_view name) {
  return error(ErrorKind::NotFound, "plugin " + std::string(name) + " not found");
}

// Hands the call to its service or to the application's dispatcher; every way out answers it.
void route_call(AppCore& core, Invocation inv, Resolver& resolver, bool granted, bool checks_app_commands) {
  const std::string& command = inv.message.command;
  if (auto key = split_service_key(command)) {
    // A service command always needs a grant, whatever checks_app_commands says.
    if (!granted) return resolver.reject(not_allowed(command));
    Service* service = core.find_service(key->plugin);
    if (!service) return resolver.reject(plugin_not_found(key->plugin));
    // False from handle means the service has no such command, so the page learns which command
    // name was missing, e.g. "read" for "plugin:fs|read".
    if (!service->handle(key->command, inv)) resolver.reject(command_not_found(key->command));
    return;
  }
  // An application command needs a grant only when the access table says it checks application
  // commands.
  if (checks_app_commands && !granted) return resolver.reject(not_allowed(command));
  // Copied before inv is moved into the dispatcher, so the rejection can still quote the name.
  std::string name = command;
  // A missing dispatcher and one that returns false are both answered as an unknown command.
  if (!core.dispatcher() || !core.dispatcher()(std::move(inv))) resolver.reject(command_not_found(name));
}

}  // namespace

// Scheme, host and port as the engine reads them, so the page is judged by the origin the engine
// gives it and not refused over characters the engine commits unescaped ("/?q=a|b").
std::optional<WebOrigin> frontend_origin(const AppSettings& settings) {
  // Only a remote URL frontend has an origin; a directory or file list gives nullopt, so only the
  // app protocol counts as local.
  const RemoteUrl* frontend =
      settings.build.frontend_dist ? std::get_if<RemoteUrl>(&*settings.build.frontend_dist) : nullptr;
  return frontend ? read_web_origin(frontend->url.str()) : std::nullopt;
}

acl::PageOrigin is_local_page(std::string_view page_url, const std::optional<WebOrigin>& frontend) {
  auto page = read_web_origin(page_url);
  // An address with no readable origin is treated as remote.
  if (!page) return acl::RemotePage{std::string(page_url)};
  if (page->scheme == kAppProtocolScheme && page->host == kAppProtocolHost) return acl::LocalPage{};
  if (frontend && *frontend == *page) return acl::LocalPage{};
  return acl::RemotePage{std::string(page_url)};
}

std::optional<ServiceKey> split_service_key(std::string_view key) {
  if (!key.starts_with(kServicePrefix)) return std::nullopt;
  std::string_view rest = key.substr(kServicePrefix.size());
  size_t bar = rest.find('|');
  // "plugin:fs" with no bar gives plugin "fs" and an empty command.
  if (bar == std::string_view::npos) return ServiceKey{rest, {}};
  std::string_view command = rest.substr(bar + 1);
  // "plugin:fs|read|x" gives plugin "fs" and command "read"; text after a second bar is dropped.
  return ServiceKey{rest.substr(0, bar), command.substr(0, command.find('|'))};
}

void handle_page_message(AppCore& core, WindowId window, std::string_view body, std::string_view page_url,
                         PageReplyHandle& reply) {
  auto decoded = ipc::decode_page_call(body, core.ipc_key());
  if (auto* refused = std::get_if<ipc::RefusedCall>(&decoded)) {
    // The reason quotes no more than a short excerpt of what the page sent, and never this run's key.
    core.refused_message_line("refused a page message: " + refused->reason);
    // With no call id the refusal cannot be tied to a call, so the raw handle refuses it; with an
    // id, a Resolver rejects that call.
    if (!refused->id) return std::exchange(reply, nullptr)->refuse(refused->reason);
    Resolver(core.shared_from_this(), window, *refused->id, std::move(reply)).reject(std::move(refused->reason));
    return;
  }
  ipc::PageCall* call = &std::get<ipc::PageCall>(decoded);
  acl::PageOrigin origin = is_local_page(page_url, core.frontend_origin());
  auto access = core.grants_for_call(window, call->command, origin);
  // No access entry means the window is going away, so the call is refused before any Resolver
  // exists.
  if (!access) return std::exchange(reply, nullptr)->refuse("the window is closing");

  Resolver resolver(core.shared_from_this(), window, call->id, std::move(reply));
  // Without grants the invocation carries an empty list, and route_call decides whether the call
  // may still go on.
  const bool granted = access->grants.has_value();
  Invocation inv{
      .message = {.command = std::move(call->command), .webview = WebviewWindow(core.shared_from_this(), std::move(access->label), window),
                  .payload = std::move(call->payload)},
      .resolver = resolver,
      .grants = granted ? std::move(*access->grants) : std::vector<acl::CommandGrant>{},
  };

  route_call(core, std::move(inv), resolver, granted, access->checks_app_commands);
}

}  // namespace fw

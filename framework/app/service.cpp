/*
 * Looks up service commands by name, runs them and lists them; the transparent comparator lets a
 * string_view search the table directly.
 */
#include "framework/app/service.hpp"

#include "framework/app/invoke.hpp"

namespace fw {

Status Service::initialize(App&, const Json&) { return {}; }

bool Service::handle(std::string_view command, Invocation& invocation) const {
  auto it = commands_.find(command);
  if (it == commands_.end()) return false;
  if (const auto* answered = std::get_if<Handler>(&it->second)) {
    // An immediate handler's result settles the call here; a deferred one takes the invocation by
    // move and answers it itself.
    invocation.resolver.settle((*answered)(invocation));
  } else {
    std::get<DeferredHandler>(it->second)(std::move(invocation));
  }
  return true;
}

std::vector<std::string_view> Service::command_names() const {
  std::vector<std::string_view> names;
  names.reserve(commands_.size());
  for (const auto& entry : commands_) names.emplace_back(entry.first);
  return names;
}

}  // namespace fw

// The scope lists that narrow what the opener may open, and the access table that carries them.
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/context.hpp"

namespace config {
namespace {

fw::Json url_entry(std::string_view pattern) {
  fw::Json entry = fw::Json::object();
  entry["url"] = std::string(pattern);
  return entry;
}

fw::acl::ScopeLists allowed_urls(std::initializer_list<std::string_view> patterns) {
  fw::acl::ScopeLists lists;
  for (auto pattern : patterns) lists.allow.push_back(url_entry(pattern));
  return lists;
}

}  // namespace

// Both ids carry the same value; each grant that refers to one gets a record of its own.
std::map<uint64_t, fw::acl::ScopeLists> command_scopes() {
  std::map<uint64_t, fw::acl::ScopeLists> scopes;
  for (uint64_t id : {1, 2}) scopes.insert_or_assign(id, allowed_urls({"bitcoin*"}));
  return scopes;
}

std::map<std::string, fw::acl::ScopeLists, std::less<>> plugin_scopes() {
  std::map<std::string, fw::acl::ScopeLists, std::less<>> scopes;
  scopes.insert_or_assign("opener", allowed_urls({"mailto:*", "tel:*", "http://*", "https://*"}));
  return scopes;
}

fw::acl::AccessTable access_table(fw::acl::CommandGrants granted) {
  return fw::acl::AccessTable{std::move(granted), {}, command_scopes(), plugin_scopes(), false};
}

}  // namespace config

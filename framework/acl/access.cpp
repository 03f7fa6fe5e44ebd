/*
 * Decides which grants allow a command call and caches each service's converted form of scope
 * values. A call is first checked against the refused entries for its key, by origin only. Then
 * the granted entries are filtered by origin and by window or webview label, and the surviving
 * grants name scope ids whose allow and deny lists are joined. Converted scopes are cached in
 * slots keyed first by scope id or plugin name, then by service, so a successful converter runs
 * once per pair. Command slots are made in the constructor; plugin slots are made on the first
 * successful conversion.
 */
#include "framework/acl/access.hpp"

#include <algorithm>
#include <utility>

namespace fw::acl {
namespace {

// A local grant fits only a local page. A remote grant fits only a remote page whose full address
// its pattern matches. The get cannot fail, because a non-local origin can only be RemoteOrigin.
bool origin_fits(const CallerOrigin& wanted, const PageOrigin& caller) {
  if (std::holds_alternative<LocalOrigin>(wanted)) return std::holds_alternative<LocalPage>(caller);
  const auto* page = std::get_if<RemotePage>(&caller);
  return page != nullptr && std::get<RemoteOrigin>(wanted).url_pattern.matches(page->url);
}

bool any_matches(const LabelPatterns& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (pattern.matches(label)) return true;
  }
  return false;
}

// One matching list is enough: a webview match fits even when no window pattern matches. A grant
// with both lists empty fits no caller.
bool labels_fit(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label) {
  return any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label);
}

void append(std::vector<Json>& to, const std::vector<Json>& values) {
  to.insert(to.end(), values.begin(), values.end());
}

const ScopeLists& no_scope_lists() {
  static const ScopeLists empty;
  return empty;
}

// The service's converted form from the slot, converting only when the slot has none yet; a
// failed conversion stores nothing, so a later call tries again and fails the same way.
Result<AccessChecker::Converted> converted_in(AccessChecker::CacheSlot& slot, std::string_view service,
                                              const ScopeLists& lists, const AccessChecker::Converter& convert) {
  // On a hit the stored form is returned and convert is not called.
  if (auto kept = slot.find(service); kept != slot.end()) return kept->second;
  auto converted = convert(lists.allow, lists.deny);
  if (!converted) return converted.error();
  slot.emplace(std::string(service), *converted);
  return converted;
}

// Compares the viewed strings element by element, because spans have no equality operator of their
// own.
bool same_names(Names a, Names b) { return std::ranges::equal(a, b); }

bool same_names(const std::optional<Names>& a, const std::optional<Names>& b) {
  // Two empty optionals are equal; an empty one never equals a set one.
  return a.has_value() == b.has_value() && (!a || same_names(*a, *b));
}

}  // namespace

bool PermissionRecord::operator==(const PermissionRecord& other) const {
  return identifier == other.identifier && description == other.description &&
         same_names(allowed_commands, other.allowed_commands) && same_names(denied_commands, other.denied_commands) &&
         allowed_scope == other.allowed_scope && denied_scope == other.denied_scope &&
         same_names(platforms, other.platforms) && version == other.version;
}

Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  auto compiled = GlobPattern::compile(text);
  if (!compiled) return compiled.error();
  return LabelPattern{std::string(text), std::move(compiled).value()};
}

std::vector<CommandGrant> matching_grants(const CommandGrants& grants, std::string_view key,
                                          std::string_view window_label, std::string_view webview_label,
                                          const PageOrigin& origin) {
  std::vector<CommandGrant> matching;
  auto entry = grants.find(key);
  if (entry == grants.end()) return matching;
  for (const auto& grant : entry->second) {
    if (origin_fits(grant.origin, origin) && labels_fit(grant, window_label, webview_label)) {
      // Space is reserved only on the first match, so a key with no fitting grant allocates
      // nothing.
      if (matching.empty()) matching.reserve(entry->second.size());
      matching.push_back(grant);
    }
  }
  return matching;
}

AccessChecker::AccessChecker(PermissionCatalog catalog, AccessTable table)
    : permission_catalog_(std::move(catalog)),
      granted_commands_(std::move(table.granted_commands)),
      refused_commands_(std::move(table.refused_commands)),
      command_scopes_(std::move(table.command_scopes)),
      plugin_scopes_(std::move(table.plugin_scopes)),
      checks_app_commands_(table.checks_app_commands) {
  // Each configured id gets an empty slot now. Hinting at the end is cheap because map iteration
  // already runs in ascending id order. An id absent from command_scopes_ never gets a slot.
  for (const auto& scope : command_scopes_) {
    command_scope_cache_.emplace_hint(command_scope_cache_.end(), scope.first, CacheSlot{});
  }
}

std::optional<std::vector<CommandGrant>> AccessChecker::grants_for_call(std::string_view key,
                                                                        std::string_view window_label,
                                                                        std::string_view webview_label,
                                                                        const PageOrigin& origin) const {
  // A refusal binds by origin alone: the labels of a refused entry are never consulted.
  if (auto refused = refused_commands_.find(key); refused != refused_commands_.end()) {
    for (const auto& entry : refused->second) {
      // One refused entry whose origin fits is enough to refuse, whatever the granted entries say.
      if (origin_fits(entry.origin, origin)) return std::nullopt;
    }
  }
  auto grants = matching_grants(granted_commands_, key, window_label, webview_label, origin);
  // No fitting grant is reported the same way as an explicit refusal.
  if (grants.empty()) return std::nullopt;
  return grants;
}

// A scope id without an entry names no values: it adds nothing, so it can neither widen nor
// narrow a call.
const ScopeLists& AccessChecker::command_scope(uint64_t scope_id) const {
  auto entry = command_scopes_.find(scope_id);
  return entry == command_scopes_.end() ? no_scope_lists() : entry->second;
}

ScopeLists AccessChecker::command_scope_lists(const std::vector<CommandGrant>& grants) const {
  ScopeLists lists;
  for (const auto& grant : grants) {
    // Grants without a scope id add nothing. If ids 1 and 2 each hold one allow entry, the result
    // has two allow entries, even when those entries are equal.
    if (!grant.scope_id) continue;
    const auto& scope = command_scope(*grant.scope_id);
    append(lists.allow, scope.allow);
    append(lists.deny, scope.deny);
  }
  return lists;
}

const ScopeLists& AccessChecker::plugin_scope(std::string_view plugin) const {
  auto entry = plugin_scopes_.find(plugin);
  return entry == plugin_scopes_.end() ? no_scope_lists() : entry->second;
}

// Returns a copy, so a caller that changes the lists leaves the stored ones as they were.
ScopeLists AccessChecker::plugin_scope_lists(std::string_view plugin) const { return plugin_scope(plugin); }

Result<AccessChecker::Converted> AccessChecker::converted_command_scope(uint64_t scope_id, std::string_view service,
                                                                        const Converter& convert) {
  auto slot = command_scope_cache_.find(scope_id);
  // An id with no slot has no configured lists, so it is converted from empty lists on every call
  // and nothing is stored.
  if (slot == command_scope_cache_.end()) return convert(no_scope_lists().allow, no_scope_lists().deny);
  return converted_in(slot->second, service, command_scope(scope_id), convert);
}

Result<AccessChecker::Converted> AccessChecker::converted_plugin_scope(std::string_view plugin,
                                                                       std::string_view service,
                                                                       const Converter& convert) {
  auto slot = plugin_scope_cache_.find(plugin);
  // A plugin with no configured lists also gets a slot after a successful conversion of its empty
  // lists, so later calls hit the cache.
  if (slot != plugin_scope_cache_.end()) return converted_in(slot->second, service, plugin_scope(plugin), convert);
  CacheSlot fresh;
  auto converted = converted_in(fresh, service, plugin_scope(plugin), convert);
  // The slot is kept only on success, so a failing plugin leaves no entry and the next call
  // converts again.
  if (converted) plugin_scope_cache_.emplace(std::string(plugin), std::move(fresh));
  return converted;
}

}  // namespace fw::acl

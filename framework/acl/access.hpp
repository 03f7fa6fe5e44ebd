#pragma once
// The permission catalog, the access table and the checker that the command bridge consults.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/base/glob.hpp"
#include "framework/base/json.hpp"
#include "framework/base/result.hpp"
#include "framework/base/text_map.hpp"

namespace fw::acl {

// The catalog is read, never changed, once built: its texts and lists are views of constant
// tables, or of the text block the catalog's storage holds.
using Names = std::span<const std::string_view>;

struct PermissionRecord {
  std::string_view identifier;
  std::optional<std::string_view> description;
  Names allowed_commands;
  Names denied_commands;
  std::optional<std::vector<Json>> allowed_scope;
  std::optional<std::vector<Json>> denied_scope;
  std::optional<Names> platforms;
  std::optional<uint64_t> version;
  bool operator==(const PermissionRecord&) const;
};

struct PermissionGroup {
  std::string_view identifier;
  std::string_view description;
  std::vector<std::string_view> permissions;  // stored order, not sorted
  bool operator==(const PermissionGroup&) const = default;
};

struct PluginPermissions {
  std::optional<PermissionGroup> default_group;
  TextMap<PermissionRecord> permissions;
  TextMap<PermissionGroup> groups;
  std::optional<Json> scope_schema;
  bool operator==(const PluginPermissions&) const = default;
};

using PermissionCatalog = TextMap<PluginPermissions>;

// A glob over window or webview labels: the text as written and its compiled form.
struct LabelPattern {
  std::string text;
  GlobPattern compiled;
  static Result<LabelPattern> compile(std::string_view text);
  bool matches(std::string_view label) const { return compiled.matches(label); }
};

// The kind of page a grant fits.
struct LocalOrigin {};
struct RemoteOrigin {
  LabelPattern url_pattern;  // matched against the whole page address
};
using CallerOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// Where a call comes from, as the command bridge classified the page.
struct LocalPage {};
struct RemotePage {
  std::string url;
};
using PageOrigin = std::variant<LocalPage, RemotePage>;

// A list of patterns made once and shared by every copy of the grants that carry it.
class LabelPatterns {
 public:
  LabelPatterns() = default;
  // Implicit, so a grant is written with its list in place.
  LabelPatterns(std::vector<LabelPattern> patterns)
      : list_(std::make_shared<const std::vector<LabelPattern>>(std::move(patterns))) {}
  const LabelPattern* begin() const { return list_ ? list_->data() : nullptr; }
  const LabelPattern* end() const { return begin() + size(); }
  size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }

 private:
  std::shared_ptr<const std::vector<LabelPattern>> list_;
};

struct CommandGrant {
  std::optional<uint64_t> scope_id;
  LabelPatterns window_patterns;
  LabelPatterns webview_patterns;
  CallerOrigin origin;
};

using CommandGrants = TextMap<std::vector<CommandGrant>>;

struct ScopeLists {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct AccessTable {
  CommandGrants granted_commands;
  CommandGrants refused_commands;
  std::map<uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> plugin_scopes;
  bool checks_app_commands = false;
};

// Grants of the key that fit the caller, in stored order; empty when none does.
std::vector<CommandGrant> matching_grants(const CommandGrants& grants, std::string_view key,
                                          std::string_view window_label, std::string_view webview_label,
                                          const PageOrigin& origin);

// The checker. The framework keeps it behind one lock; every operation runs under that lock.
class AccessChecker {
 public:
  AccessChecker(PermissionCatalog catalog, AccessTable table);

  // The matching grants, or nothing when the call is refused.
  std::optional<std::vector<CommandGrant>> grants_for_call(std::string_view key, std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const PageOrigin& origin) const;
  ScopeLists command_scope_lists(const std::vector<CommandGrant>& grants) const;
  ScopeLists plugin_scope_lists(std::string_view plugin) const;
  bool checks_app_commands() const { return checks_app_commands_; }

  // A service's converted form of scope values, made once per scope id (or per plugin) and per
  // service and kept from then on. A failed conversion leaves the slot empty.
  using Converted = std::shared_ptr<const void>;
  using Converter = std::function<Result<Converted>(const std::vector<Json>& allow, const std::vector<Json>& deny)>;
  Result<Converted> converted_command_scope(uint64_t scope_id, std::string_view service, const Converter& convert);
  Result<Converted> converted_plugin_scope(std::string_view plugin, std::string_view service,
                                           const Converter& convert);

  const PermissionCatalog& permission_catalog() const { return permission_catalog_; }
  const CommandGrants& granted_commands() const { return granted_commands_; }
  const CommandGrants& refused_commands() const { return refused_commands_; }
  const std::map<uint64_t, ScopeLists>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, ScopeLists, std::less<>>& plugin_scopes() const { return plugin_scopes_; }

  // One slot per scope id, holding each converting service's form.
  using CacheSlot = std::map<std::string, Converted, std::less<>>;
  const std::map<uint64_t, CacheSlot>& command_scope_cache() const { return command_scope_cache_; }
  const std::map<std::string, CacheSlot, std::less<>>& plugin_scope_cache() const { return plugin_scope_cache_; }

 private:
  const ScopeLists& command_scope(uint64_t scope_id) const;
  const ScopeLists& plugin_scope(std::string_view plugin) const;

  PermissionCatalog permission_catalog_;
  CommandGrants granted_commands_;
  CommandGrants refused_commands_;
  std::map<uint64_t, ScopeLists> command_scopes_;
  std::map<std::string, ScopeLists, std::less<>> plugin_scopes_;
  std::map<uint64_t, CacheSlot> command_scope_cache_;
  std::map<std::string, CacheSlot, std::less<>> plugin_scope_cache_;
  bool checks_app_commands_;
};

}  // namespace fw::acl

// Which window may call which service command. A command normally has one grant for the shared
// windows; the exceptions below replace that grant with their own list.
#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.hpp"
#include "framework/base/panic.hpp"
#include "framework/base/text_map.hpp"

namespace config {
namespace {

using Names = std::vector<std::string_view>;

// Selects which list of window label patterns a grant receives.
enum class Windows { shared, main_only };

// A grant to be built; scope_id is set only for the scoped "open_url" grants, with ids 1 and 2.
struct GrantPlan {
  Windows windows;
  std::optional<uint64_t> scope_id = std::nullopt;
};
using GrantPlans = std::vector<GrantPlan>;

// Shorthands for unscoped plans, used in the exception table.
constexpr GrantPlan shared{Windows::shared};
constexpr GrantPlan main_only{Windows::main_only};

// The shared list has four patterns, among them the wildcard "child-window*"; the main-only list
// has just "main".
const Names& window_pattern_texts(Windows windows) {
  static const Names shared_window_patterns = {"Self::webviews", "child-window*", "main", "splash"};
  static const Names main_window_only = {"main"};
  return windows == Windows::shared ? shared_window_patterns : main_window_only;
}

struct PluginCommands {
  std::string_view plugin;
  Names commands;
};

// Each plugin and command becomes the key "plugin:<plugin>|<command>", for example
// "plugin:app|version"; a command absent here, such as process "exit", gets no key and so no
// grant.
const std::vector<PluginCommands>& granted_by_plugin() {
  static const std::vector<PluginCommands> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "toolkit_version", "version"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut", {"is_registered", "register", "unregister"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"notification", {"check_permissions", "is_permission_granted", "notify", "request_permission", "show"}},
      {"opener", {"open_path", "open_url"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview",
       {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "print", "webview_position",
        "webview_size"}},
      {"window",
       {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
        "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
        "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
        "set_always_on_top", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
        "set_cursor_position", "set_cursor_visible", "set_decorations", "set_focus", "set_fullscreen", "set_icon",
        "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
        "set_position", "set_resizable", "set_size", "set_skip_taskbar", "set_title", "show", "start_dragging",
        "theme", "title", "unmaximize", "unminimize"}},
  };
  return table;
}

// Keys that all receive the same list of grants, kept in stored order.
struct GrantException {
  Names keys;
  GrantPlans grants;  // stored order
};

// For example "plugin:opener|open_url" gets three grants: main only with scope 1, shared with no
// scope, and shared with scope 2.
const std::vector<GrantException>& grant_exceptions() {
  static const std::vector<GrantException> table = {
      {{"plugin:deep-link|get_current"}, {shared, main_only, shared}},
      {{"plugin:opener|open_url"}, {{Windows::main_only, 1}, shared, {Windows::shared, 2}}},
      {{"plugin:dialog|ask", "plugin:event|listen"}, {shared, shared, shared}},
      {{"plugin:dialog|confirm", "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
        "plugin:event|emit", "plugin:event|emit_to", "plugin:event|unlisten", "plugin:shell|open",
        "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
        "plugin:updater|install"},
       {shared, shared}},
      {{"plugin:global-shortcut|is_registered", "plugin:global-shortcut|register", "plugin:global-shortcut|unregister"},
       {main_only}},
  };
  return table;
}

constexpr std::string_view kKeyPrefix = "plugin:";

// Exact byte count of every key: 7 for "plugin:", the plugin, 1 for "|", the command;
// "plugin:app|version" is 7+3+1+7 = 18 bytes, matching what join writes.
size_t key_bytes(const std::vector<PluginCommands>& table) {
  size_t bytes = 0;
  for (const auto& [plugin, commands] : table) {
    for (auto command : commands) bytes += kKeyPrefix.size() + plugin.size() + 1 + command.size();
  }
  return bytes;
}

// Linear search through the exceptions; the first one listing the key wins, otherwise the single
// shared grant. Both results are static, so the reference outlives the call.
const GrantPlans& plans_of(std::string_view key) {
  static const GrantPlans shared_only = {shared};
  for (const auto& exception : grant_exceptions()) {
    if (std::ranges::find(exception.keys, key) != exception.keys.end()) return exception.grants;
  }
  return shared_only;
}

// Each pattern text is compiled and unwrapped through expect_ok.
fw::acl::LabelPatterns compiled_patterns(Windows windows) {
  std::vector<fw::acl::LabelPattern> patterns;
  for (auto text : window_pattern_texts(windows)) patterns.push_back(fw::expect_ok(fw::acl::LabelPattern::compile(text)));
  return patterns;
}

// Compiled once per list: every grant shares its list.
const fw::acl::LabelPatterns& window_patterns(Windows windows) {
  // Both lists are compiled on the first call only; every later grant reuses them.
  static const fw::acl::LabelPatterns shared_windows = compiled_patterns(Windows::shared);
  static const fw::acl::LabelPatterns main_window = compiled_patterns(Windows::main_only);
  return windows == Windows::shared ? shared_windows : main_window;
}

fw::acl::CommandGrant command_grant(const GrantPlan& plan) {
  // A grant holds the plan's scope id, the window patterns, an empty list, and
  // fw::acl::LocalOrigin as its origin.
  return fw::acl::CommandGrant{plan.scope_id, window_patterns(plan.windows), {}, fw::acl::LocalOrigin{}};
}

// One grant per plan, in plan order.
std::vector<fw::acl::CommandGrant> command_grants(const GrantPlans& plans) {
  std::vector<fw::acl::CommandGrant> grants;
  grants.reserve(plans.size());
  for (const auto& plan : plans) grants.push_back(command_grant(plan));
  return grants;
}

}  // namespace

// Every key gets the shared grant unless it is an exception; an exception must name a granted key.
fw::acl::CommandGrants granted_commands() {
  // Builds a fresh set of grants on each call.
  const auto& table = granted_by_plugin();
  // The key block is sized exactly by key_bytes, so every join below fits.
  fw::TextBlock keys(key_bytes(table));
  std::vector<std::pair<std::string_view, std::vector<fw::acl::CommandGrant>>> granted;
  // Reserves one slot per command across all plugins.
  granted.reserve(std::transform_reduce(table.begin(), table.end(), size_t{0}, std::plus<>(),
                                        [](const PluginCommands& p) { return p.commands.size(); }));
  for (const auto& [plugin, commands] : table) {
    for (auto command : commands) {
      // Writes the key's parts contiguously into the block; the same view is used to look up
      // exceptions and as the map key.
      auto key = keys.join({kKeyPrefix, plugin, "|", command});
      granted.emplace_back(key, command_grants(plans_of(key)));
    }
  }
  fw::acl::CommandGrants grants(std::move(granted), keys.storage());
  // Checked after building because plans_of is only consulted for keys in the table: an exception
  // naming a key missing from it would otherwise be ignored without notice, so it panics instead.
  for (const auto& exception : grant_exceptions()) {
    for (auto key : exception.keys) {
      if (!grants.contains(key)) fw::panic("grant exception for the ungranted command key " + std::string(key));
    }
  }
  return grants;
}

}  // namespace config

// The permission catalog: per key, the commands of its service and the members of its default
// group. Every command yields an allow and a deny record; the opener also carries its scoped
// permission for the addresses it may open. The records are views of these tables and of one block
// of generated identifiers.
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "config/context.hpp"
#include "framework/base/text_map.hpp"

namespace config {
namespace {

using Names = std::vector<std::string_view>;

// A permission whose scope is a list of one-member JSON objects, one per value; the opener entry
// yields {"url":"mailto:*"}, {"url":"tel:*"} and so on.
struct ScopedPermission {
  std::string_view identifier;
  std::string_view member;  // the one member of every scope value
  Names values;
};

// One catalog key: each command yields an allow and a deny record, and default_members is copied
// verbatim into the default group.
struct CatalogEntry {
  std::string_view key;
  Names commands;         // byte order
  Names default_members;  // stored order, which is not sorted
  // Only the "opener" entry of the table sets this.
  std::optional<ScopedPermission> scoped = std::nullopt;
};

// Built once and kept for the whole run; the records point at string_view elements of these
// vectors, so the table has to outlive every catalog made from it.
const std::vector<CatalogEntry>& catalog_entries() {
  static const std::vector<CatalogEntry> entries = {
      {"core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
        "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
        "set_dock_visibility", "toolkit_version", "version"},
       {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener"}},
      {"core:event",
       {"emit", "emit_to", "listen", "unlisten"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at", "allow-items",
        "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
        "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
        "allow-set-checked", "allow-set-icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
        "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
        "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
        "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"core:window",
       {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
        "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
        "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
        "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
        "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
        "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
        "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
        "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
        "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
        "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
        "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-internal-toggle-maximize"}},
      {"deep-link", {"get_current", "is_registered", "register", "unregister"}, {"allow-get-current"}},
      {"dialog",
       {"ask", "confirm", "message", "open", "save"},
       {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}},
      {"global-shortcut", {"is_registered", "register", "register_all", "unregister", "unregister_all"}, {}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"},
       {"allow-is-permission-granted", "allow-request-permission", "allow-notify", "allow-register-action-types",
        "allow-register-listener", "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
        "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
        "allow-create-channel", "allow-permission-state"}},
      {"opener",
       {"open_path", "open_url", "reveal_item_in_dir"},
       {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"},
       ScopedPermission{"allow-default-urls", "url", {"mailto:*", "tel:*", "http://*", "https://*"}}},
      {"process", {"exit", "restart"}, {"allow-exit", "allow-restart"}},
      {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"}},
      {"updater",
       {"check", "download", "download_and_install", "install"},
       {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
  };
  return entries;
}

// Every allow record comes before every deny record, as the identifiers sort.
struct RecordRule {
  // The identifier's start; the command, dashed, follows it.
  std::string_view prefix;
  // Member pointer choosing which list of the record receives the command: "allow-" fills
  // allowed_commands, "deny-" fills denied_commands.
  fw::acl::Names fw::acl::PermissionRecord::*lists_command;
};
// Records are emitted rule by rule, so every allow record of a key precedes its deny records.
constexpr RecordRule record_rules[] = {
    {"allow-", &fw::acl::PermissionRecord::allowed_commands},
    {"deny-", &fw::acl::PermissionRecord::denied_commands},
};

// The prefix, then the command with "_" written as "-".
std::string_view dashed_identifier(fw::TextBlock& identifiers, std::string_view prefix, std::string_view command) {
  // Claims exactly prefix plus command bytes from the shared block; identifier_bytes sized the
  // block from the same sum, so "allow-" with "emit_to" takes 13 bytes and becomes
  // "allow-emit-to".
  auto text = identifiers.claim(prefix.size() + command.size());
  auto rest = std::copy(prefix.begin(), prefix.end(), text.begin());
  // Writes the command directly after the copied prefix, replacing each underscore with a dash.
  std::transform(command.begin(), command.end(), rest, [](char c) { return c == '_' ? '-' : c; });
  // The view points into the block's storage, not into the table.
  return {text.data(), text.size()};
}

// Sums both prefixes for every command: "emit" costs 6+4 for "allow-emit" and 5+4 for "deny-emit",
// 19 bytes; scoped identifiers and keys are not counted because they stay views of the literal
// table.
size_t identifier_bytes(const std::vector<CatalogEntry>& entries) {
  size_t bytes = 0;
  for (const auto& entry : entries) {
    for (auto command : entry.commands) {
      for (const auto& rule : record_rules) bytes += rule.prefix.size() + command.size();
    }
  }
  return bytes;
}

// The record carries only its identifier and the scope list, with no command list filled.
fw::acl::PermissionRecord scoped_record(const ScopedPermission& scoped) {
  std::vector<fw::Json> allowed;
  allowed.reserve(scoped.values.size());
  // Each value becomes an object with the single member name, so four opener values give four
  // objects.
  for (auto value : scoped.values) allowed.push_back(fw::Json::object({{scoped.member, value}}));
  fw::acl::PermissionRecord record;
  record.identifier = scoped.identifier;
  record.allowed_scope = std::move(allowed);
  return record;
}

fw::acl::PluginPermissions plugin_permissions(const CatalogEntry& table, fw::TextBlock& identifiers) {
  std::vector<std::pair<std::string_view, fw::acl::PermissionRecord>> records;
  // Two records per command plus one for a scoped permission; "opener" with three commands
  // reserves 7.
  records.reserve(std::size(record_rules) * table.commands.size() + (table.scoped ? 1 : 0));
  // The scoped record comes first and is keyed by its literal identifier, taking no bytes from the
  // block.
  if (table.scoped) records.emplace_back(table.scoped->identifier, scoped_record(*table.scoped));
  for (const auto& rule : record_rules) {
    for (const auto& command : table.commands) {
      fw::acl::PermissionRecord record;
      record.identifier = dashed_identifier(identifiers, rule.prefix, command);
      // The chosen list is a one-element view of this command's element in the static table, which
      // is why catalog_entries must stay alive.
      record.*rule.lists_command = fw::acl::Names(&command, 1);
      // The key is the identifier view just claimed from the block.
      records.emplace_back(record.identifier, std::move(record));
    }
  }
  fw::acl::PluginPermissions entry;
  // The default group is named "default", its second text is empty, and its members keep the
  // table's stored order.
  entry.default_group = fw::acl::PermissionGroup{"default", "", table.default_members};
  entry.permissions = fw::TextMap<fw::acl::PermissionRecord>(std::move(records));
  return entry;
}

}  // namespace

// Builds a fresh catalog on each call, with one identifier block shared by all entries and sized
// up front, so each dashed_identifier claim must fit in it.
fw::acl::PermissionCatalog permission_catalog() {
  const auto& tables = catalog_entries();
  fw::TextBlock identifiers(identifier_bytes(tables));
  std::vector<std::pair<std::string_view, fw::acl::PluginPermissions>> entries;
  entries.reserve(tables.size());
  // Entries follow the table order, "core" first; "core" has no commands, so it yields nine
  // default members and no records.
  for (const auto& table : tables) entries.emplace_back(table.key, plugin_permissions(table, identifiers));
  // The catalog receives the block's storage together with the entries whose identifiers point
  // into it.
  return fw::acl::PermissionCatalog(std::move(entries), identifiers.storage());
}

}  // namespace config

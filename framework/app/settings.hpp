#pragma once
// The application's whole configuration, compiled into the program and read in place.
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "framework/app/window_entry.hpp"
#include "framework/base/json.hpp"
#include "framework/base/url.hpp"

namespace fw {

// A content-security policy: one text, or directive name to sources.
using CspPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;
// A flag, or a list of directive names.
using CspModification = std::variant<bool, std::vector<std::string>>;
struct ScopeAllowDeny {
  std::vector<std::string> allow, deny;
};
// A plain list of paths, or allow and deny lists.
using AssetProtocolScope = std::variant<std::vector<std::string>, ScopeAllowDeny>;
struct BrownfieldPattern {};
struct IsolationPattern {
  std::string dir;
};
using IpcPattern = std::variant<BrownfieldPattern, IsolationPattern>;

struct SecuritySettings {
  std::optional<CspPolicy> content_security_policy;
  std::optional<CspPolicy> dev_content_security_policy;
  bool freeze_prototype = false;
  CspModification asset_csp_modification = false;
  AssetProtocolScope asset_protocol_scope = std::vector<std::string>{};
  bool asset_protocol_enabled = false;
  IpcPattern ipc_pattern = BrownfieldPattern{};
  std::vector<std::string> capabilities;
  std::optional<std::map<std::string, std::string>> extra_headers;
};

struct TrayIconSettings {
  std::string icon_path;
  std::optional<std::string> id, tooltip, title;
};

struct AppSection {
  std::vector<WindowEntry> window_entries;
  SecuritySettings security;
  std::optional<TrayIconSettings> tray_icon;
  bool macos_private_api = false;
  bool global_api_enabled = false;
  bool gtk_app_id_enabled = false;
};

// Where the frontend lives.
struct RemoteUrl {
  Url url;
};
struct DirectoryPath {
  std::string path;
};
struct FileList {
  std::vector<std::string> files;
};
using FrontendLocation = std::variant<RemoteUrl, DirectoryPath, FileList>;

// A command run around development and packaging; nothing reads it at run time.
struct BuildCommand {
  std::string script;
  std::optional<std::string> cwd;
};

struct BuildSettings {
  std::optional<std::string> runner;
  std::optional<Url> dev_url;
  std::optional<FrontendLocation> frontend_dist;
  std::optional<BuildCommand> pre_dev_command;
  std::optional<BuildCommand> pre_build_command;
  std::optional<BuildCommand> pre_bundle_command;
  std::optional<std::vector<std::string>> feature_list;
  bool remove_unused_commands = false;
  std::vector<std::string> extra_watch_folders;
};

struct BundleSettings {
  std::vector<std::string> icon_paths;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
};

// Settings of the framework's services by service name; each service receives a copy of its entry.
using PluginSettings = std::unordered_map<std::string, Json>;

struct AppSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> app_version;
  std::string identifier;
  AppSection app;
  BuildSettings build;
  BundleSettings bundle;
  PluginSettings plugins;
  std::optional<std::string> schema_reference;
};

}  // namespace fw

/*
 * Assembles the application's settings from fixed name and version values and origins taken from
 * the build settings header. app_settings fills each part in turn: the window list comes from
 * window_entries, and the build, bundle and plugin parts come from the helpers here. Each call
 * builds a fresh value and keeps no state between calls. The frontend address is parsed on every
 * call to build_settings, and a malformed origin is handed to expect_ok instead of being returned
 * as an error.
 */
#include <string>

#include "config/context.hpp"
#include "framework/base/panic.hpp"
#include "selvarin/build_settings.hpp"

namespace config {
namespace {

constexpr std::string_view app_name = "selvarin";
constexpr std::string_view app_version = "0.3.1";

// The remote application reads the shell's version from the query; the doubled marker is what the
// server has always been sent and is kept as it is.
std::string frontend_text() {
  return std::string(selvarin::build::frontend_origin) + "/?version=" + std::string(app_version) + "?version=";
}

}  // namespace

fw::SecuritySettings security_settings() { return fw::SecuritySettings{}; }

fw::BuildSettings build_settings() {
  fw::BuildSettings build;
  // The address is wrapped as a remote URL, so the frontend is loaded from the origin and not from
  // bundled files.
  build.frontend_dist = fw::RemoteUrl{fw::expect_ok(fw::Url::parse(frontend_text()))};
  return build;
}

fw::BundleSettings bundle_settings() {
  fw::BundleSettings bundle;
  bundle.icon_paths = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"};
  return bundle;
}

fw::PluginSettings plugin_settings() {
  using fw::Json;
  // The updater gets a single endpoint: the update origin followed by a fixed path.
  std::string update_endpoint = std::string(selvarin::build::update_origin) + "/desktop/latest/selvarin.json";
  fw::PluginSettings plugins;
  plugins.emplace("process", Json::object());
  plugins.emplace("updater", Json::object({
                                 {"dialog", false},
                                 {"endpoints", Json::array({update_endpoint})},
                                 {"pubkey", selvarin::build::updater_pubkey},
                             }));
  plugins.emplace("window", Json::object({{"enabled", true}}));
  // The deep-link entry registers exactly one desktop scheme.
  plugins.emplace("deep-link",
                  Json::object({{"desktop", Json::object({{"schemes", Json::array({"zrl-web"})}})}}));
  return plugins;
}

fw::AppSettings app_settings() {
  fw::AppSettings settings;
  settings.product_name = std::string(app_name);
  settings.main_binary_name = std::string(app_name);
  settings.app_version = std::string(app_version);
  // Name and version come from the same constants, so product name, binary name and reported
  // version cannot drift apart.
  settings.identifier = "com.dunakest";
  settings.app.window_entries = window_entries();
  settings.app.security = security_settings();
  settings.app.global_api_enabled = true;
  settings.build = build_settings();
  settings.bundle = bundle_settings();
  settings.plugins = plugin_settings();
  return settings;
}

}  // namespace config

/*
 * Checks the settings produced under config: product identity, the app and security sections, the
 * frontend URL kept exactly as stored, the build and bundle sections, the plugin entries and the
 * two window entries. The frontend's origin is not fixed by these tests; helpers split it off so
 * only its scheme, a non-empty host and the text after it are compared. Window entries are
 * compared whole against expected values built here, so any changed default shows up.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/context.hpp"
#include "framework/app/start_page.hpp"
#include "framework/base/panic.hpp"

namespace {

// The text after the origin; its second '?' is kept as part of the query rather than parsed away.
const std::string frontend_suffix = "/?version=0.3.1?version=";

// Records a failure and returns about:blank when the frontend is not remote, so the calling test
// carries on to report more.
fw::Url remote_frontend(const fw::BuildSettings& build) {
  const auto* remote = std::get_if<fw::RemoteUrl>(&build.frontend_dist.value());
  if (!remote) ADD_FAILURE() << "the frontend is not a remote URL";
  return remote ? remote->url : fw::expect_ok(fw::Url::parse("about:blank"));
}

// Includes the port only when the URL spells one out, so origin plus suffix must rebuild str()
// exactly.
std::string origin_of(const fw::Url& u) {
  std::string port = u.explicit_port() ? ":" + std::to_string(*u.explicit_port()) : "";
  return std::string(u.scheme()) + "://" + std::string(u.host()) + port;
}

TEST(AppSettings, Identity) {
  fw::AppSettings s = config::app_settings();
  EXPECT_EQ(s.product_name, "selvarin");
  EXPECT_EQ(s.main_binary_name, "selvarin");
  EXPECT_EQ(s.app_version, "0.3.1");
  EXPECT_EQ(s.identifier, "com.dunakest");
  EXPECT_FALSE(s.schema_reference);
}

TEST(AppSettings, AppSection) {
  fw::AppSection app = config::app_settings().app;
  ASSERT_EQ(app.window_entries.size(), 2u);
  EXPECT_EQ(app.window_entries[0].label, "main");
  EXPECT_EQ(app.window_entries[1].label, "splash");
  EXPECT_FALSE(app.tray_icon);
  EXPECT_FALSE(app.macos_private_api);
  EXPECT_TRUE(app.global_api_enabled);
  EXPECT_FALSE(app.gtk_app_id_enabled);

  const fw::SecuritySettings& sec = app.security;
  EXPECT_FALSE(sec.content_security_policy);
  EXPECT_FALSE(sec.dev_content_security_policy);
  EXPECT_FALSE(sec.freeze_prototype);
  EXPECT_EQ(std::get<bool>(sec.asset_csp_modification), false);
  EXPECT_TRUE(std::get<std::vector<std::string>>(sec.asset_protocol_scope).empty());
  EXPECT_FALSE(sec.asset_protocol_enabled);
  EXPECT_TRUE(std::holds_alternative<fw::BrownfieldPattern>(sec.ipc_pattern));
  EXPECT_TRUE(sec.capabilities.empty());
  EXPECT_FALSE(sec.extra_headers);
}

TEST(AppSettings, FrontendIsStoredTextByteForByte) {
  fw::BuildSettings build = config::build_settings();
  fw::Url frontend = remote_frontend(build);
  EXPECT_EQ(frontend.str(), origin_of(frontend) + frontend_suffix);
  EXPECT_EQ(frontend.path(), "/");
  // The query keeps everything after the first '?', including the second one.
  EXPECT_EQ(frontend.query(), "version=0.3.1?version=");
  EXPECT_TRUE(frontend.scheme() == "https" || frontend.scheme() == "http");
  EXPECT_FALSE(frontend.host().empty());
}

TEST(AppSettings, BuildSectionHoldsOnlyTheFrontend) {
  fw::BuildSettings build = config::app_settings().build;
  EXPECT_EQ(remote_frontend(build).str(), remote_frontend(config::build_settings()).str());
  EXPECT_FALSE(build.runner);
  EXPECT_FALSE(build.dev_url);
  EXPECT_FALSE(build.pre_dev_command);
  EXPECT_FALSE(build.pre_build_command);
  EXPECT_FALSE(build.pre_bundle_command);
  EXPECT_FALSE(build.feature_list);
  EXPECT_FALSE(build.remove_unused_commands);
  EXPECT_TRUE(build.extra_watch_folders.empty());
}

// Resolving main's app path with its https flag must give the frontend URL itself and mark it as
// under the base.
TEST(AppSettings, MainWindowStartsOnTheFrontendItself) {
  fw::AppSettings s = config::app_settings();
  const fw::WindowEntry& main = s.app.window_entries.at(0);
  auto page = fw::resolve_start_page(main.url, s, main.use_https_scheme);
  ASSERT_TRUE(page.ok()) << page.error().message;
  EXPECT_EQ(page->url.str(), remote_frontend(s.build).str());
  EXPECT_TRUE(page->under_base);
}

TEST(AppSettings, Bundle) {
  fw::BundleSettings bundle = config::bundle_settings();
  EXPECT_EQ(bundle.icon_paths, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                          "icons/128x128@2x.png", "icons/icon.icns",
                                                          "icons/icon.ico"}));
  EXPECT_FALSE(bundle.publisher);
  EXPECT_FALSE(bundle.copyright);
}

TEST(AppSettings, PluginEntries) {
  fw::PluginSettings plugins = config::app_settings().plugins;
  ASSERT_EQ(plugins.size(), 4u);
  EXPECT_EQ(plugins.at("process"), fw::Json::object());
  // Compared as dumped text, so key order and spacing of these entries matter.
  EXPECT_EQ(plugins.at("window").dump(), R"({"enabled":true})");
  EXPECT_EQ(plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["zrl-web"]}})");

  const fw::Json& updater = plugins.at("updater");
  ASSERT_EQ(updater.size(), 3u);
  // The first key is "dialog", so the updater entry keeps its stored key order.
  EXPECT_EQ(updater.begin().key(), "dialog");
  EXPECT_EQ(updater.at("dialog"), false);
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  fw::Url endpoint = fw::expect_ok(fw::Url::parse(updater.at("endpoints")[0].get<std::string>()));
  // The endpoint's path is fixed while its origin is not, and it carries no query.
  EXPECT_EQ(endpoint.str(), origin_of(endpoint) + "/desktop/latest/selvarin.json");
  EXPECT_FALSE(endpoint.query());
  const std::string pubkey = updater.at("pubkey").get<std::string>();
  EXPECT_FALSE(pubkey.empty());
  // Only the content of the key is left unchecked: it must be non-empty and use only base64
  // characters.
  EXPECT_EQ(pubkey.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
}

fw::WindowEntry expected_main() {
  fw::WindowEntry w;
  w.label = "main";
  w.url = fw::AppPath{"index.html"};
  w.title = "SelVaRin";
  w.width = 630;
  w.height = 420;
  // Equal minimum and maximum sizes fix main at 630 by 420.
  w.min_width = w.max_width = 630;
  w.min_height = w.max_height = 420;
  w.visible = false;
  w.accept_first_mouse = true;
  w.use_https_scheme = true;
  w.devtools = true;
  return w;
}

// Only label, url and title differ from the defaults; the test below checks that the defaults give
// 800 by 600 with devtools off.
fw::WindowEntry expected_splash() {
  fw::WindowEntry w;
  w.label = "splash";
  w.url = fw::SchemeUrl{fw::expect_ok(fw::Url::parse("about:blank"))};
  w.title = "SelVaRin...";
  return w;
}

TEST(WindowEntries, MainThenSplashWithDefaultsElsewhere) {
  std::vector<fw::WindowEntry> entries = config::window_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0] == expected_main());
  EXPECT_TRUE(entries[1] == expected_splash());
  // Both entries keep the default flags and set no position, data directory, theme, proxy or user
  // agent.
  for (const fw::WindowEntry& w : entries) {
    EXPECT_TRUE(w.create);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations && w.shadow);
    EXPECT_FALSE(w.center || w.x || w.y || w.data_directory || w.theme || w.proxy_url || w.user_agent);
  }
  EXPECT_EQ(entries[1].width, 800);
  EXPECT_EQ(entries[1].height, 600);
  EXPECT_FALSE(entries[1].devtools);
}

}  // namespace

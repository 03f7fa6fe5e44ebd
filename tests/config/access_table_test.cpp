/*
 * Checks the command grants built by config::granted_commands and how an AccessChecker built from
 * the permission catalog and access table answers calls from each window label. Grant lists are
 * reduced to short shape strings (M for a main-only grant, S for a shared one, followed by any
 * scope id), so the stored order of exceptions and the grants matched by a call compare as plain
 * text. GrantedCommands tests read one cached table, while the Access fixture builds a new checker
 * for each test and asks as a local page unless an origin is given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "config/context.hpp"

namespace {

using fw::acl::AccessChecker;
using fw::acl::CommandGrant;
using fw::acl::LocalPage;
using fw::acl::RemotePage;
using Texts = std::vector<std::string>;

// Window pattern texts of a shared grant, in stored order; every grant must hold exactly this list
// or main_only.
const Texts shared_windows = {"Self::webviews", "child-window*", "main", "splash"};
const Texts main_only = {"main"};

// Reduces a grant to its pattern texts, so grants compare with the lists above by text alone.
Texts window_texts(const CommandGrant& grant) {
  Texts texts;
  for (const auto& p : grant.window_patterns) texts.push_back(p.text);
  return texts;
}

// Built on first use and shared by the GrantedCommands tests, which only read it.
const fw::acl::CommandGrants& granted() {
  static const fw::acl::CommandGrants built = config::granted_commands();
  return built;
}

class Access : public testing::Test {
 protected:
  // Built from a new call to config::granted_commands() for each test, not from the cached
  // granted().
  AccessChecker checker{config::permission_catalog(), config::access_table(config::granted_commands())};

  // Uses the same label for window and webview; nullopt means refused, otherwise the grants that
  // matched.
  std::optional<std::vector<CommandGrant>> call(std::string_view key, std::string_view label) const {
    return checker.grants_for_call(key, label, label, LocalPage{});
  }
  // Counts the granted keys this label and origin get through, e.g. 145 when "main" passes every
  // key.
  size_t allowed_keys(std::string_view label, const fw::acl::PageOrigin& origin) const {
    size_t allowed = 0;
    for (const auto& [key, grants] : checker.granted_commands()) {
      allowed += checker.grants_for_call(key, label, label, origin).has_value();
    }
    return allowed;
  }
};

TEST(GrantedCommands, CountsAndBounds) {
  size_t grants = 0, patterns = 0, scoped = 0;
  for (const auto& [key, list] : granted()) {
    SCOPED_TRACE(key);
    // Keys run from 15 to 41 characters; the first and last keys checked below show the table
    // iterates in byte order of key.
    EXPECT_GE(key.size(), 15u);
    EXPECT_LE(key.size(), 41u);
    for (const auto& grant : list) {
      ++grants;
      patterns += grant.window_patterns.size();
      scoped += grant.scope_id.has_value();
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_TRUE(std::holds_alternative<fw::acl::LocalOrigin>(grant.origin));
      EXPECT_TRUE(window_texts(grant) == shared_windows || window_texts(grant) == main_only);
    }
  }
  // The totals agree with the exceptions test: 126 plain keys with one grant plus 19 exceptions
  // holding 39 grants give 165, and of those 5 are main-only with one pattern and 160 shared with
  // four, so 160×4+5 = 645.
  EXPECT_EQ(granted().size(), 145u);
  EXPECT_EQ(grants, 165u);
  EXPECT_EQ(patterns, 645u);
  EXPECT_EQ(scoped, 2u);
  EXPECT_EQ(granted().begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(std::prev(granted().end())->first, "plugin:window|unminimize");
}

TEST(GrantedCommands, KeysPerPlugin) {
  // The counts sum to 145, the number of keys above.
  const std::map<std::string, size_t> expected = {
      {"app", 7},   {"deep-link", 1}, {"dialog", 5},   {"event", 4},     {"global-shortcut", 3}, {"image", 5},
      {"menu", 22}, {"notification", 5}, {"opener", 2}, {"path", 8},     {"process", 1},         {"resources", 1},
      {"shell", 1}, {"tray", 11},     {"updater", 4},  {"webview", 6},   {"window", 59},
  };
  std::map<std::string, size_t> found;
  for (const auto& [key, list] : granted()) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // The plugin name lies between "plugin:" (7 characters) and '|', e.g. "plugin:app|bundle_type"
    // has '|' at 10, so substr(7, 3) gives "app".
    ++found[std::string(key.substr(7, key.find('|') - 7))];
  }
  EXPECT_EQ(found, expected);
}

// What kind of grant list each key has: one shared grant unless it is an exception.
std::string shape(const std::vector<CommandGrant>& grants) {
  // E.g. a main-only grant with scope 1, a shared grant and a shared grant with scope 2 give
  // "M1SS2"; any pattern list other than main_only counts as S.
  std::string text;
  for (const auto& grant : grants) {
    text += window_texts(grant) == main_only ? "M" : "S";
    if (grant.scope_id) text += std::to_string(*grant.scope_id);
  }
  return text;
}

// Keys missing from the map must have exactly one shared grant; since shapes follow stored order,
// reordering grants inside a key fails here.
TEST(GrantedCommands, ExceptionsAndTheirStoredOrder) {
  const std::map<std::string, std::string, std::less<>> exceptions = {
      {"plugin:deep-link|get_current", "SMS"},       {"plugin:opener|open_url", "M1SS2"},
      {"plugin:dialog|ask", "SSS"},                  {"plugin:event|listen", "SSS"},
      {"plugin:dialog|confirm", "SS"},               {"plugin:dialog|message", "SS"},
      {"plugin:dialog|open", "SS"},                  {"plugin:dialog|save", "SS"},
      {"plugin:event|emit", "SS"},                   {"plugin:event|emit_to", "SS"},
      {"plugin:event|unlisten", "SS"},               {"plugin:shell|open", "SS"},
      {"plugin:updater|check", "SS"},                {"plugin:updater|download", "SS"},
      {"plugin:updater|download_and_install", "SS"}, {"plugin:updater|install", "SS"},
      {"plugin:global-shortcut|is_registered", "M"}, {"plugin:global-shortcut|register", "M"},
      {"plugin:global-shortcut|unregister", "M"},
  };
  size_t plain = 0;
  for (const auto& [key, list] : granted()) {
    auto exception = exceptions.find(key);
    EXPECT_EQ(shape(list), exception == exceptions.end() ? "S" : exception->second) << key;
    plain += exception == exceptions.end();
  }
  // 145 keys minus the 19 exceptions.
  EXPECT_EQ(plain, 126u);
}

// Core plugins are filed under "core:"-prefixed keys, others under their bare name:
// "plugin:window|show" gives "core:window", "plugin:dialog|open" gives "dialog".
std::string catalog_key(std::string_view command_key) {
  std::string plugin(command_key.substr(7, command_key.find('|') - 7));
  static const std::set<std::string> core = {"app", "event", "image", "menu", "path", "resources", "tray", "webview",
                                             "window"};
  return core.contains(plugin) ? "core:" + plugin : plugin;
}

// E.g. "bundle_type" gives "allow-bundle-type".
std::string allow_identifier(std::string_view text) {
  std::string command(text);
  std::replace(command.begin(), command.end(), '_', '-');
  return "allow-" + command;
}

TEST(GrantedCommands, EveryGrantedCommandIsDeclared) {
  auto catalog = config::permission_catalog();
  for (const auto& [key, list] : granted()) {
    auto entry = catalog.find(catalog_key(key));
    ASSERT_NE(entry, catalog.end()) << key;
    EXPECT_TRUE(entry->second.permissions.contains(allow_identifier(key.substr(key.find('|') + 1)))) << key;
  }
}

// The core keys other than webview and window are granted exactly what their default groups allow.
TEST(GrantedCommands, CoreGrantsFollowTheDefaultGroups) {
  auto catalog = config::permission_catalog();
  for (std::string area : {"app", "event", "image", "menu", "path", "resources", "tray"}) {
    SCOPED_TRACE(area);
    const auto& entry = catalog.at("core:" + area);
    std::set<std::string_view> from_group, from_grants;
    // The set of commands reachable through the default group: the allowed commands of every
    // member record together.
    for (const auto& member : entry.default_group->permissions) {
      for (const auto& command : entry.permissions.at(member).allowed_commands) from_group.insert(command);
    }
    std::string prefix = "plugin:" + area + "|";
    for (const auto& [key, list] : granted()) {
      // Each granted command under this area, with its prefix removed, so both sets hold bare
      // command names.
      if (key.starts_with(prefix)) from_grants.insert(key.substr(prefix.size()));
    }
    EXPECT_EQ(from_grants, from_group);
  }
}

// "main" passes all 145 keys; the other shared labels reach 142 because the three global-shortcut
// keys are main-only; "child-window" passes too, so the trailing '*' matches an empty tail. Labels
// differing in case, suffix or prefix, and the empty label, reach none, and a remote page gets
// nothing even as "main".
TEST_F(Access, KeysAllowedByLabel) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"main", 145},          {"splash", 142}, {"child-window", 142}, {"child-window-3", 142}, {"Self::webviews", 142},
      {"Main", 0},            {"main2", 0},    {"a-child-window", 0}, {"other", 0},            {"", 0},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(allowed_keys(label, LocalPage{}), expected) << label;
  EXPECT_EQ(allowed_keys("main", RemotePage{"https://elsewhere.test/"}), 0u);
}

TEST_F(Access, MainAloneReachesTheGlobalShortcuts) {
  for (const auto& [key, grants] : checker.granted_commands()) {
    if (!key.starts_with("plugin:global-shortcut|")) continue;
    EXPECT_TRUE(call(key, "main")) << key;
    EXPECT_FALSE(call(key, "splash")) << key;
  }
}

struct CallCase {
  std::string key;
  std::string label;
  std::string grants;  // the shapes of the matching grants; empty = refused
};

// For "main" every grant of a key matches; for other labels the main-only grants drop out, so
// "M1SS2" becomes "SS2" and "SMS" becomes "SS". Commands of granted plugins that are not
// themselves granted, misspelled plugin or command names, a key with no command part and a plain
// app command are all refused.
TEST_F(Access, MatchingGrantsOfSingleCalls) {
  const std::vector<CallCase> cases = {
      {"plugin:deep-link|get_current", "main", "SMS"},
      {"plugin:deep-link|get_current", "splash", "SS"},
      {"plugin:opener|open_url", "main", "M1SS2"},
      {"plugin:opener|open_url", "child-window", "SS2"},
      {"plugin:opener|open_url", "splash", "SS2"},
      {"plugin:global-shortcut|register", "main", "M"},
      {"plugin:global-shortcut|register", "splash", ""},
      {"plugin:shell|open", "main", "SS"},
      {"plugin:tray|new", "splash", "S"},
      {"plugin:app|register_listener", "main", "S"},
      {"plugin:webview|internal_toggle_devtools", "main", "S"},
      {"plugin:app|default_window_icon", "main", ""},
      {"plugin:process|exit", "main", ""},
      {"plugin:window|set_badge_label", "main", ""},
      {"plugin:global-shortcut|register_all", "main", ""},
      {"plugin:Window|show", "main", ""},
      {"plugin:window|shows", "main", ""},
      {"plugin:opener", "main", ""},
      {"greet", "main", ""},
  };
  for (const auto& c : cases) {
    auto grants = call(c.key, c.label);
    EXPECT_EQ(grants ? shape(*grants) : "", c.grants) << c.key << " from " << c.label;
  }
}

TEST_F(Access, TableBesidesTheGrants) {
  // Besides the grants, the table holds no refused commands, does not check app commands, has two
  // command scopes with ids 1 and 2 each allowing one identical entry and denying nothing, empty
  // command scope caches for both ids, and one plugin scope, for the opener.
  EXPECT_TRUE(checker.refused_commands().empty());
  EXPECT_FALSE(checker.checks_app_commands());
  const std::vector<fw::Json> bitcoin = {{{"url", "bitcoin*"}}};
  ASSERT_EQ(checker.command_scopes().size(), 2u);
  for (uint64_t id : {1, 2}) {
    EXPECT_EQ(checker.command_scopes().at(id).allow, bitcoin) << id;
    EXPECT_TRUE(checker.command_scopes().at(id).deny.empty()) << id;
    EXPECT_TRUE(checker.command_scope_cache().at(id).empty()) << id;
  }
  EXPECT_EQ(checker.command_scope_cache().size(), 2u);
  EXPECT_TRUE(checker.plugin_scope_cache().empty());
  ASSERT_EQ(checker.plugin_scopes().size(), 1u);
  EXPECT_EQ(checker.plugin_scopes().begin()->first, "opener");
  EXPECT_EQ(checker.permission_catalog(), config::permission_catalog());
}

TEST_F(Access, ScopeListsOfTheOpener) {
  const fw::Json bitcoin = {{"url", "bitcoin*"}};
  const std::vector<std::pair<std::string, size_t>> cases = {{"main", 2}, {"splash", 1}, {"child-window-1", 1}};
  // "main" matches both scoped grants of open_url, so the same allow entry appears twice; other
  // labels keep only the scope 2 grant and see it once.
  for (const auto& [label, times] : cases) {
    auto grants = call("plugin:opener|open_url", label);
    ASSERT_TRUE(grants) << label;
    auto lists = checker.command_scope_lists(*grants);
    EXPECT_EQ(lists.allow, std::vector<fw::Json>(times, bitcoin)) << label;
    EXPECT_TRUE(lists.deny.empty()) << label;
  }
  // The opener's plugin-wide list comes from the catalog's allow-default-urls record; a plugin
  // with no scope gets an empty list.
  const std::vector<fw::Json> defaults = {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}},
                                          {{"url", "https://*"}}};
  EXPECT_EQ(checker.plugin_scope_lists("opener").allow, defaults);
  EXPECT_TRUE(checker.plugin_scope_lists("opener").deny.empty());
  EXPECT_TRUE(checker.plugin_scope_lists("dialog").allow.empty());
}

}  // namespace

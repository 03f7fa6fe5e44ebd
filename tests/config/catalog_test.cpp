/*
 * Checks the permission catalog returned by config::permission_catalog: its keys in iteration
 * order with their counts, the rule every generated record follows, the order records and default
 * group members iterate in, and the one scoped record. The catalog is built once by catalog() and
 * shared by all tests, which only read it. expected_keys must stay in the catalog's own key order,
 * because the first test walks both in step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.hpp"

namespace {

using fw::acl::PermissionCatalog;
using fw::acl::PermissionRecord;
using Texts = std::vector<std::string_view>;

const PermissionCatalog& catalog() {
  static const PermissionCatalog built = config::permission_catalog();
  return built;
}

// commands is the total of allowed commands over an entry's records, records the number of
// records, default_members the size of the default group.
struct KeyCounts {
  std::string key;
  size_t commands;
  size_t records;
  size_t default_members;
};

// Each command gives an allow and a deny record, so records are twice commands except for the
// opener, 2×3+1 for its scoped record, and "core", which has no records and only groups other
// entries.
const std::vector<KeyCounts> expected_keys = {
    {"core", 0, 0, 9},           {"core:app", 14, 28, 7},       {"core:event", 4, 8, 4},
    {"core:image", 5, 10, 5},    {"core:menu", 22, 44, 22},     {"core:path", 8, 16, 8},
    {"core:resources", 1, 2, 1}, {"core:tray", 11, 22, 11},     {"core:webview", 18, 36, 4},
    {"core:window", 76, 152, 26}, {"deep-link", 4, 8, 1},       {"dialog", 5, 10, 5},
    {"global-shortcut", 5, 10, 0}, {"notification", 16, 32, 16}, {"opener", 3, 7, 3},
    {"process", 2, 4, 2},        {"shell", 5, 10, 1},           {"updater", 4, 8, 4},
};

// Deny records add nothing and the scoped opener record lists no command, so this counts each
// command once, e.g. 3 for the opener.
Texts allowed_commands_in_order(const fw::acl::PluginPermissions& entry) {
  Texts commands;
  for (const auto& [id, record] : entry.permissions) {
    commands.insert(commands.end(), record.allowed_commands.begin(), record.allowed_commands.end());
  }
  return commands;
}

// E.g. "set_icon" gives "set-icon".
std::string dashed(std::string_view text) {
  std::string command(text);
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// The single record exempt from the generation rule.
bool is_scoped(std::string_view key, std::string_view identifier) {
  return key == "opener" && identifier == "allow-default-urls";
}

TEST(PermissionCatalog, KeysInOrderWithTheirCounts) {
  // Asserting the sizes first keeps the walk below from running past the end of expected_keys.
  ASSERT_EQ(catalog().size(), expected_keys.size());
  size_t commands = 0, records = 0, members = 0;
  auto expected = expected_keys.begin();
  for (const auto& [key, entry] : catalog()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key, expected->key);
    EXPECT_EQ(allowed_commands_in_order(entry).size(), expected->commands);
    EXPECT_EQ(entry.permissions.size(), expected->records);
    ASSERT_TRUE(entry.default_group);
    EXPECT_EQ(entry.default_group->permissions.size(), expected->default_members);
    commands += expected->commands;
    records += entry.permissions.size();
    members += entry.default_group->permissions.size();
    ++expected;
  }
  // Column sums of expected_keys; 407 = 2×203 + 1 for the scoped record.
  EXPECT_EQ(commands, 203u);
  EXPECT_EQ(records, 407u);
  EXPECT_EQ(members, 129u);
}

TEST(PermissionCatalog, EveryEntryHasAnEmptyDescribedDefaultGroupAndNothingElse) {
  for (const auto& [key, entry] : catalog()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(entry.default_group);
    EXPECT_EQ(entry.default_group->identifier, "default");
    EXPECT_EQ(entry.default_group->description, "");
    EXPECT_TRUE(entry.groups.empty());
    EXPECT_FALSE(entry.scope_schema);
  }
}

// Each command yields "allow-" and "deny-" with its dashed name, listing the command once, and
// sets nothing optional.
TEST(PermissionCatalog, RecordsFollowTheGenerationRule) {
  // Every record but the scoped one.
  size_t generated = 0;
  for (const auto& [key, entry] : catalog()) {
    for (const auto& [id, record] : entry.permissions) {
      SCOPED_TRACE(std::string(key) + " " + std::string(id));
      EXPECT_EQ(record.identifier, id);
      EXPECT_FALSE(record.description);
      EXPECT_FALSE(record.denied_scope);
      EXPECT_FALSE(record.platforms);
      EXPECT_FALSE(record.version);
      if (is_scoped(key, id)) continue;
      EXPECT_FALSE(record.allowed_scope);
      // The prefix picks which command list must hold the single command; an id that is neither
      // allow- nor deny- fails the identifier check below.
      bool allows = id.starts_with("allow-");
      const auto& listed = allows ? record.allowed_commands : record.denied_commands;
      const auto& other = allows ? record.denied_commands : record.allowed_commands;
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_TRUE(other.empty());
      EXPECT_EQ(id, (allows ? "allow-" : "deny-") + dashed(listed[0]));
      // Only lower-case letters and underscores, so no command already holds a dash and no two
      // commands can map to the same dashed identifier.
      EXPECT_EQ(listed[0].find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
      ++generated;
    }
  }
  // 407 records minus the scoped one.
  EXPECT_EQ(generated, 406u);
}

// All allow records, then all deny records, each run in the byte order of the commands.
TEST(PermissionCatalog, AllowRunThenDenyRunInCommandOrder) {
  for (const auto& [key, entry] : catalog()) {
    SCOPED_TRACE(key);
    Texts allowed, denied, order;
    for (const auto& [id, record] : entry.permissions) {
      if (is_scoped(key, id)) continue;
      // E.g. "allow-set-icon" gives "allow"; since "allow" sorts before "deny", a sorted list
      // means all allow records come first.
      order.push_back(id.substr(0, id.find('-')));
      if (!record.allowed_commands.empty()) allowed.push_back(record.allowed_commands[0]);
      if (!record.denied_commands.empty()) denied.push_back(record.denied_commands[0]);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_TRUE(std::is_sorted(allowed.begin(), allowed.end()));
    // Equal lists mean the deny run names the same commands in the same order as the allow run.
    EXPECT_EQ(allowed, denied);
  }
}

struct RecordOrder {
  std::string key;
  Texts first_records;
  std::string last_allow;  // directly followed by the first deny record
  std::string last_record;
};

// Checks the head of each entry, its last record and the boundary where the allow run ends; the
// opener's scoped record sorts into the allow run by its identifier.
TEST(PermissionCatalog, RecordIterationOrder) {
  const std::vector<RecordOrder> cases = {
      {"core:app", {"allow-app-hide", "allow-app-show"}, "allow-version", "deny-version"},
      {"core:resources", {"allow-close", "deny-close"}, "allow-close", "deny-close"},
      {"core:webview", {"allow-clear-all-browsing-data"}, "allow-webview-size", "deny-webview-size"},
      {"core:window", {"allow-available-monitors"}, "allow-unminimize", "deny-unminimize"},
      {"opener", {"allow-default-urls", "allow-open-path"}, "allow-reveal-item-in-dir", "deny-reveal-item-in-dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Texts ids;
    for (const auto& [id, record] : catalog().at(c.key).permissions) ids.push_back(id);
    ASSERT_GE(ids.size(), c.first_records.size());
    // The count is cast to signed so it can be added to the iterator.
    EXPECT_EQ(Texts(ids.begin(), ids.begin() + static_cast<long>(c.first_records.size())), c.first_records);
    EXPECT_EQ(ids.back(), c.last_record);
    auto last_allow = std::find(ids.begin(), ids.end(), c.last_allow);
    ASSERT_NE(last_allow, ids.end());
    ASSERT_NE(last_allow + 1, ids.end());
    EXPECT_TRUE(last_allow[1].starts_with("deny-"));
  }
}

struct GroupOrder {
  std::string key;
  Texts leading_members;
  std::string last_member;
};

// Default group members keep their stored order rather than sorting, e.g. "allow-version" comes
// before "allow-name" in core:app.
TEST(PermissionCatalog, DefaultGroupsKeepTheirStoredOrder) {
  const std::vector<GroupOrder> cases = {
      {"core",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default"},
       "core:tray:default"},
      {"core:app", {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier"},
       "allow-remove-listener"},
      {"core:menu", {"allow-new", "allow-append", "allow-prepend"}, "allow-set-icon"},
      {"core:webview", {"allow-get-all-webviews"}, "allow-internal-toggle-devtools"},
      {"core:window", {"allow-get-all-windows", "allow-scale-factor"}, "allow-internal-toggle-maximize"},
      {"dialog", {"allow-ask", "allow-confirm", "allow-message", "allow-save"}, "allow-open"},
      {"notification", {"allow-is-permission-granted", "allow-request-permission"}, "allow-permission-state"},
      {"opener", {"allow-open-url", "allow-reveal-item-in-dir"}, "allow-default-urls"},
      {"updater", {"allow-check", "allow-download", "allow-install"}, "allow-download-and-install"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto& members = catalog().at(c.key).default_group->permissions;
    // Strictly greater, so the last member checked is not one of the leading ones.
    ASSERT_GT(members.size(), c.leading_members.size());
    EXPECT_EQ(Texts(members.begin(), members.begin() + static_cast<long>(c.leading_members.size())),
              c.leading_members);
    EXPECT_EQ(members.back(), c.last_member);
  }
  // global-shortcut has records but an empty default group, matching 0 members in expected_keys.
  EXPECT_TRUE(catalog().at("global-shortcut").default_group->permissions.empty());
}

// Members name allow records of their own entry; only "core" names other entries' groups.
TEST(PermissionCatalog, DefaultGroupMembersExist) {
  for (const auto& [key, entry] : catalog()) {
    for (const auto& member : entry.default_group->permissions) {
      SCOPED_TRACE(std::string(key) + " " + std::string(member));
      if (key == "core") {
        // ":default" is 8 characters, so "core:tray:default" names the entry "core:tray".
        ASSERT_TRUE(member.ends_with(":default"));
        auto named = catalog().find(member.substr(0, member.size() - 8));
        ASSERT_NE(named, catalog().end());
        EXPECT_TRUE(named->first.starts_with("core:"));
      } else {
        EXPECT_TRUE(member.starts_with("allow-"));
        EXPECT_TRUE(entry.permissions.contains(member));
      }
    }
  }
  // allow-app-hide exists as a record of core:app but is left out of its default group.
  EXPECT_FALSE(std::ranges::count(catalog().at("core:app").default_group->permissions, "allow-app-hide"));
}

// The scoped record lists no commands; it carries only an allowed scope of four url patterns, the
// same list the access checker reports for the opener.
TEST(PermissionCatalog, DefaultUrlsCarryTheOpenerScope) {
  const PermissionRecord& record = catalog().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(record.allowed_commands.empty());
  EXPECT_TRUE(record.denied_commands.empty());
  EXPECT_FALSE(record.denied_scope);
  ASSERT_TRUE(record.allowed_scope);
  const std::vector<fw::Json> expected = {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}},
                                          {{"url", "https://*"}}};
  EXPECT_EQ(*record.allowed_scope, expected);
}

// Identifiers are local to each key: the same identifier in two entries names two separate
// records, and a key without the command lacks it.
TEST(PermissionCatalog, SharedIdentifiersAreRecordsOfTheirOwnKeys) {
  for (const auto& id : {"allow-open", "deny-open"}) {
    EXPECT_TRUE(catalog().at("dialog").permissions.contains(id));
    EXPECT_TRUE(catalog().at("shell").permissions.contains(id));
  }
  for (const auto& id : {"allow-register", "deny-unregister", "allow-is-registered"}) {
    EXPECT_TRUE(catalog().at("deep-link").permissions.contains(id));
    EXPECT_TRUE(catalog().at("global-shortcut").permissions.contains(id));
  }
  EXPECT_FALSE(catalog().at("core:app").permissions.contains("allow-open"));
}

}  // namespace

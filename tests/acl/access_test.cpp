/*
 * Tests for the access rules in fw::acl: how label patterns compile and match, which grants
 * matching_grants picks from a fixture map of command keys, and how an AccessChecker built from an
 * AccessTable answers calls and converts scopes. Each fixture grant carries its own scope id, and
 * tags() reduces a result to those ids, so a test compares lists of numbers. The Checker fixture
 * adds a command that is refused locally and a remote refusal, then checks four things: refusals
 * win over grants, scope lists follow grant order, converted scopes are cached per id or plugin
 * name and per service, and a failed conversion caches nothing.
 */
#include "framework/acl/access.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fw::acl {
namespace {

// Compiles a fixture pattern; a malformed text fails the running test, and the failure message
// names the text.
LabelPattern pattern(std::string_view text) {
  auto compiled = LabelPattern::compile(text);
  EXPECT_TRUE(compiled.ok()) << text;
  return std::move(compiled).value();
}

std::vector<LabelPattern> patterns(std::initializer_list<std::string_view> texts) {
  std::vector<LabelPattern> list;
  for (auto text : texts) list.push_back(pattern(text));
  return list;
}

// The label set that grants 1, 3 and 6 share: two exact names, a child-window prefix and the
// literal Self::webviews.
const std::initializer_list<std::string_view> shared_windows = {"Self::webviews", "child-window*", "main", "splash"};

// Every fixture grant carries a distinct scope id, so a result is identified by its ids.
CommandGrant grant(uint64_t tag, std::initializer_list<std::string_view> windows,
                   std::initializer_list<std::string_view> webviews = {}, CallerOrigin origin = LocalOrigin{}) {
  // The tag becomes the grant's scope id. By default a grant has no webview patterns and a local
  // origin.
  return CommandGrant{tag, patterns(windows), patterns(webviews), std::move(origin)};
}

// An origin that admits only remote pages whose URL fits url_pattern; the remote_url_* cases below
// exercise it.
CallerOrigin remote(std::string_view url_pattern) { return RemoteOrigin{pattern(url_pattern)}; }

using GrantEntries = std::vector<CommandGrants::value_type>;

// Under mixed, grants 1, 2 and 3 are stored in that order and only grant 2 is limited to main, so
// results show both the stored order and the label filter. by_webview is the only grant with a
// webview pattern. remote is the only grant with a remote origin.
GrantEntries fixture_entries() {
  return {
      {"plugin:a|mixed", {grant(1, shared_windows), grant(2, {"main"}), grant(3, shared_windows)}},
      {"plugin:a|by_webview", {grant(4, {"main"}, {"inner"})}},
      {"plugin:a|remote", {grant(5, {"main"}, {}, remote("https://good.test/*"))}},
  };
}

CommandGrants fixture_grants() { return CommandGrants(fixture_entries()); }

// Maps each grant to its scope id and writes 0 where there is none. Fixture ids start at 1, so a 0
// can only come from a grant without an id.
std::vector<uint64_t> tags(const std::vector<CommandGrant>& grants) {
  std::vector<uint64_t> ids;
  for (const auto& g : grants) ids.push_back(g.scope_id.value_or(0));
  return ids;
}

// The unclosed bracket is refused, so brackets carry meaning in a pattern, and the error message
// quotes the text that was given.
TEST(LabelPattern, KeepsTextAndRefusesMalformedPatterns) {
  EXPECT_EQ(pattern("child-window*").text, "child-window*");
  auto broken = LabelPattern::compile("child-[window");
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().message.find("child-[window"), std::string::npos);
}

struct LabelCase {
  std::string_view pattern;
  std::string_view label;
  bool matches;
};

class LabelMatching : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelMatching, MatchesWholeLabelCaseSensitively) {
  const auto& c = GetParam();
  EXPECT_EQ(pattern(c.pattern).matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

// A pattern must cover the whole label, in the same case: main refuses main2, xmain and mai. The
// trailing * accepts any tail, / and . included, but nothing in front of the prefix.
INSTANTIATE_TEST_SUITE_P(Labels, LabelMatching,
                         testing::Values(LabelCase{"main", "main", true}, LabelCase{"main", "Main", false},
                                         LabelCase{"main", "MAIN", false}, LabelCase{"main", "main2", false},
                                         LabelCase{"main", "xmain", false}, LabelCase{"main", "mai", false},
                                         LabelCase{"main", "", false}, LabelCase{"splash", "splash", true},
                                         LabelCase{"Self::webviews", "Self::webviews", true},
                                         LabelCase{"Self::webviews", "self::webviews", false},
                                         LabelCase{"Self::webviews", "Self:webviews", false},
                                         LabelCase{"child-window*", "child-window", true},
                                         LabelCase{"child-window*", "child-window-2", true},
                                         LabelCase{"child-window*", "child-window/a.b", true},
                                         LabelCase{"child-window*", "my-child-window", false},
                                         LabelCase{"child-window*", "Child-window", false},
                                         LabelCase{"child-window*", "child-windo", false}));

// name becomes the test-name suffix through the naming lambda at the end of the instantiation, so
// each name must be a distinct identifier.
struct MatchCase {
  std::string_view name;
  std::string_view key;
  std::string_view window;
  std::string_view webview;
  PageOrigin origin;
  std::vector<uint64_t> expected;
};

class GrantMatching : public testing::TestWithParam<MatchCase> {};

// matching_grants copies the grants stored under exactly this key whose labels and origin fit, in
// stored order. For example, splash under mixed keeps 1 and 3 and drops 2, which names only main.
TEST_P(GrantMatching, CopiesTheFittingGrantsInStoredOrder) {
  const auto& c = GetParam();
  auto grants = fixture_grants();
  EXPECT_EQ(tags(matching_grants(grants, c.key, c.window, c.webview, c.origin)), c.expected);
}

// Keys match byte for byte: a change of case, one extra character or a bare prefix finds nothing.
// A grant fits when either its window or its webview pattern matches. Local grants turn away
// remote pages and remote grants turn away local pages; a remote grant still needs a fitting
// label.
INSTANTIATE_TEST_SUITE_P(
    Calls, GrantMatching,
    testing::Values(
        MatchCase{"main_all_three", "plugin:a|mixed", "main", "main", LocalPage{}, {1, 2, 3}},
        MatchCase{"splash_shared_only", "plugin:a|mixed", "splash", "splash", LocalPage{}, {1, 3}},
        MatchCase{"child_window_prefix", "plugin:a|mixed", "child-window-7", "child-window-7", LocalPage{}, {1, 3}},
        MatchCase{"unknown_label", "plugin:a|mixed", "other", "other", LocalPage{}, {}},
        MatchCase{"absent_key", "plugin:a|missing", "main", "main", LocalPage{}, {}},
        MatchCase{"key_case_differs", "plugin:a|Mixed", "main", "main", LocalPage{}, {}},
        MatchCase{"key_one_char_longer", "plugin:a|mixedx", "main", "main", LocalPage{}, {}},
        MatchCase{"key_prefix_only", "plugin:a", "main", "main", LocalPage{}, {}},
        MatchCase{"local_grant_remote_page", "plugin:a|mixed", "main", "main", RemotePage{"https://x.test/"}, {}},
        MatchCase{"webview_label_alone", "plugin:a|by_webview", "other", "inner", LocalPage{}, {4}},
        MatchCase{"window_label_alone", "plugin:a|by_webview", "main", "other", LocalPage{}, {4}},
        MatchCase{"neither_label", "plugin:a|by_webview", "other", "other", LocalPage{}, {}},
        MatchCase{"remote_url_fits", "plugin:a|remote", "main", "main", RemotePage{"https://good.test/p?q"}, {5}},
        MatchCase{"remote_url_other_host", "plugin:a|remote", "main", "main", RemotePage{"https://bad.test/"}, {}},
        MatchCase{"remote_grant_local_page", "plugin:a|remote", "main", "main", LocalPage{}, {}},
        MatchCase{"remote_grant_wrong_label", "plugin:a|remote", "x", "x", RemotePage{"https://good.test/"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class Checker : public testing::Test {
 protected:
  // refused_locally is granted to the shared labels as grant 6, so only its refusal can stop it.
  // Refusal 8 on mixed has the remote pattern *, so it covers every remote page and no local one.
  static AccessTable table() {
    AccessTable t;
    GrantEntries granted = fixture_entries();
    granted.emplace_back("plugin:a|refused_locally", std::vector{grant(6, shared_windows)});
    t.granted_commands = CommandGrants(std::move(granted));
    // Refusals bind by origin only: these labels match nobody, yet the Local entry refuses.
    t.refused_commands = CommandGrants(GrantEntries{
        {"plugin:a|refused_locally", {grant(7, {"nobody"})}},
        {"plugin:a|mixed", {grant(8, {"nobody"}, {}, remote("*"))}},
    });
    // Each scope entry is an allow part followed by a deny part: id 1 allows one* and denies
    // one-bad, and id 3 only allows three*. No other grant id has an entry.
    t.command_scopes[1] = {{Json{{"url", "one*"}}}, {Json{{"url", "one-bad"}}}};
    t.command_scopes[3] = {{Json{{"url", "three*"}}}, {}};
    t.plugin_scopes["opener"] = {{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}}, {}};
    t.checks_app_commands = true;
    return t;
  }

  static PermissionCatalog catalog() {
    PluginPermissions core;
    core.default_group = PermissionGroup{"default", "", {"core:app:default"}};
    return PermissionCatalog({{"core", std::move(core)}});
  }

  // Rebuilt for each test, so every test starts with empty caches.
  AccessChecker checker{catalog(), table()};
};

// The sizes count keys: four granted keys (the three fixture keys plus refused_locally) and two
// refused keys. The command scope cache starts with an empty slot for each id in command_scopes,
// while the plugin scope cache starts with no slots at all.
TEST_F(Checker, TakesOverTheTableWithEmptyCaches) {
  EXPECT_EQ(checker.permission_catalog().size(), 1u);
  EXPECT_EQ(checker.granted_commands().size(), 4u);
  EXPECT_EQ(checker.refused_commands().size(), 2u);
  EXPECT_TRUE(checker.checks_app_commands());
  ASSERT_EQ(checker.command_scope_cache().size(), 2u);
  for (const auto& [id, slot] : checker.command_scope_cache()) {
    EXPECT_TRUE(checker.command_scopes().contains(id));
    EXPECT_TRUE(slot.empty());
  }
  EXPECT_TRUE(checker.plugin_scope_cache().empty());
}

// refused_locally is refused for main, although grant 6 fits, and for nobody, the label that
// refusal 7 names. So a refusal is matched on origin only, whatever the labels.
TEST_F(Checker, RefusesByOriginBeforeConsultingGrants) {
  EXPECT_FALSE(checker.grants_for_call("plugin:a|refused_locally", "main", "main", LocalPage{}));
  EXPECT_FALSE(checker.grants_for_call("plugin:a|refused_locally", "nobody", "nobody", LocalPage{}));
  // A Remote refusal leaves local callers to their grants.
  auto local = checker.grants_for_call("plugin:a|mixed", "main", "main", LocalPage{});
  ASSERT_TRUE(local);
  EXPECT_EQ(tags(*local), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_FALSE(checker.grants_for_call("plugin:a|mixed", "main", "main", RemotePage{"https://x.test/"}));
}

// The call is refused when the key is absent or no grant fits. Otherwise it returns the same
// fitting grants that matching_grants would.
TEST_F(Checker, RefusesWhenNoGrantFits) {
  EXPECT_FALSE(checker.grants_for_call("plugin:a|mixed", "other", "other", LocalPage{}));
  EXPECT_FALSE(checker.grants_for_call("plugin:a|missing", "main", "main", LocalPage{}));
  auto by_webview = checker.grants_for_call("plugin:a|by_webview", "other", "inner", LocalPage{});
  ASSERT_TRUE(by_webview);
  EXPECT_EQ(tags(*by_webview), std::vector<uint64_t>{4});
}

// Reads the url member of each scope value; every fixture value has one.
std::vector<std::string> urls(const std::vector<Json>& values) {
  std::vector<std::string> texts;
  for (const auto& v : values) texts.push_back(v.at("url").get<std::string>());
  return texts;
}

// Grants 3, none, 1, 3, 99 give the allow list three*, one*, three*: the lists are joined grant by
// grant in grant order, and the grant without an id and id 99 add nothing. Id 3 has no deny part,
// so the deny list holds only one-bad from id 1.
TEST_F(Checker, CommandScopesFollowTheGrantsInOrder) {
  std::vector<CommandGrant> grants;
  for (std::optional<uint64_t> id : {std::optional<uint64_t>{3}, std::optional<uint64_t>{}, std::optional<uint64_t>{1},
                                     std::optional<uint64_t>{3}, std::optional<uint64_t>{99}}) {
    grants.push_back(CommandGrant{id, {}, {}, LocalOrigin{}});
  }
  auto lists = checker.command_scope_lists(grants);
  // An id repeated contributes each time; an id without an entry contributes nothing.
  EXPECT_EQ(urls(lists.allow), (std::vector<std::string>{"three*", "one*", "three*"}));
  EXPECT_EQ(urls(lists.deny), std::vector<std::string>{"one-bad"});
  EXPECT_TRUE(checker.command_scope_lists({}).allow.empty());
}

// Plugin names match exactly: Opener, an unknown name and the empty name all give empty lists.
TEST_F(Checker, PluginScopesByName) {
  EXPECT_EQ(urls(checker.plugin_scope_lists("opener").allow), (std::vector<std::string>{"mailto:*", "tel:*"}));
  for (auto other : {"dialog", "Opener", ""}) {
    auto lists = checker.plugin_scope_lists(other);
    EXPECT_TRUE(lists.allow.empty() && lists.deny.empty()) << other;
  }
}

// Counts conversions and can be told to fail.
struct CountingConverter {
  int calls = 0;
  bool fail = false;
  // last_allow is written before the fail check, so a failing call still records the input it got.
  std::vector<std::string> last_allow;

  // The lambda captures this, so the CountingConverter must outlive every use of the converter.
  // Each success wraps the current call count, so results from different calls hold different
  // values.
  AccessChecker::Converter converter() {
    return [this](const std::vector<Json>& allow, const std::vector<Json>&) -> Result<AccessChecker::Converted> {
      ++calls;
      last_allow = urls(allow);
      if (fail) return error("unreadable scope value");
      return AccessChecker::Converted(std::make_shared<const int>(calls));
    };
  }
};

// The cache is keyed by id and service name. The repeated call for (1, opener) is served from the
// cache without calling the converter, while (1, other) and (3, opener) each convert once, which
// leaves two slots under id 1 and one under id 3. Only id 1's allow part, one*, reaches the
// converter.
TEST_F(Checker, ConvertsEachCommandScopeOncePerService) {
  CountingConverter opener, other;
  auto first = checker.converted_command_scope(1, "opener", opener.converter());
  auto again = checker.converted_command_scope(1, "opener", opener.converter());
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(opener.calls, 1);
  EXPECT_EQ(opener.last_allow, std::vector<std::string>{"one*"});

  ASSERT_TRUE(checker.converted_command_scope(1, "other", other.converter()).ok());
  ASSERT_TRUE(checker.converted_command_scope(3, "opener", opener.converter()).ok());
  EXPECT_EQ(other.calls, 1);
  EXPECT_EQ(opener.calls, 2);
  EXPECT_EQ(checker.command_scope_cache().at(1).size(), 2u);
  EXPECT_EQ(checker.command_scope_cache().at(3).size(), 1u);
}

// A failed conversion returns the converter's error unchanged and stores nothing, so the next call
// converts again and calls reaches 2.
TEST_F(Checker, FailedCommandScopeConversionLeavesTheSlotEmpty) {
  CountingConverter opener;
  opener.fail = true;
  auto failed = checker.converted_command_scope(1, "opener", opener.converter());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "unreadable scope value");
  EXPECT_TRUE(checker.command_scope_cache().at(1).empty());

  opener.fail = false;
  ASSERT_TRUE(checker.converted_command_scope(1, "opener", opener.converter()).ok());
  EXPECT_EQ(opener.calls, 2);
  EXPECT_EQ(checker.command_scope_cache().at(1).size(), 1u);
}

// For an id with no scope entry, the call succeeds, passes the converter no allow values and adds
// no cache slot for 42.
TEST_F(Checker, UnknownCommandScopeConvertsNothingAndKeepsNoSlot) {
  CountingConverter opener;
  ASSERT_TRUE(checker.converted_command_scope(42, "opener", opener.converter()).ok());
  EXPECT_TRUE(opener.last_allow.empty());
  EXPECT_FALSE(checker.command_scope_cache().contains(42));
}

// Plugin scopes are cached by plugin name and service name. The failed call stores nothing, not
// even a slot. The first success is call 2, and the repeat is served from the cache with the same
// result.
TEST_F(Checker, ConvertsEachPluginScopeOncePerService) {
  CountingConverter opener;
  opener.fail = true;
  EXPECT_FALSE(checker.converted_plugin_scope("opener", "opener", opener.converter()).ok());
  EXPECT_TRUE(checker.plugin_scope_cache().empty());

  opener.fail = false;
  auto first = checker.converted_plugin_scope("opener", "opener", opener.converter());
  auto again = checker.converted_plugin_scope("opener", "opener", opener.converter());
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(opener.calls, 2);
  EXPECT_EQ(opener.last_allow, (std::vector<std::string>{"mailto:*", "tel:*"}));
  EXPECT_EQ(checker.plugin_scope_cache().at("opener").size(), 1u);
}

}  // namespace
}  // namespace fw::acl

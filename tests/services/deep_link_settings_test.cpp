/*
 * Tests read_deep_link_settings and deep_link_from_args. The first turns the plugin's JSON entry
 * into desktop protocol records, each holding its schemes, plus mobile entries kept as JSON. The
 * second picks at most one link out of a command line using those settings. Each error message
 * starts with the path of backquoted keys that led to the bad value.
 */
#include "framework/services/deep-link/deep_link_settings.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/context.hpp"

namespace fw::deep_link {
namespace {

// Reads the project's own "deep-link" entry. On an error it records a failure and returns empty
// settings, so the calling test can still go on.
DeepLinkSettings configured() {
  auto s = read_deep_link_settings(config::plugin_settings().at("deep-link"));
  if (!s.ok()) ADD_FAILURE() << s.error().message;
  return s.ok() ? *s : DeepLinkSettings{};
}

TEST(DeepLinkSettings, ConfiguredEntry) {
  DeepLinkSettings s = configured();
  ASSERT_EQ(s.desktop.size(), 1u);
  EXPECT_EQ(s.desktop[0].schemes, std::vector<std::string>{"zrl-web"});
  EXPECT_TRUE(s.mobile.empty());
}

TEST(DeepLinkSettings, ListOfRecordsAndMobile) {
  // "desktop" may be a list of records; the first bad case below shows that a single object is
  // also read as one record.
  auto s = read_deep_link_settings(Json::parse(R"({"desktop": [{"schemes": ["a", "b"]}, {"schemes": ["c"]}],
                                                  "mobile": [{"host": "x.example"}]})"));
  ASSERT_TRUE(s.ok()) << s.error().message;
  ASSERT_EQ(s->desktop.size(), 2u);
  EXPECT_EQ(s->desktop[1].schemes, std::vector<std::string>{"c"});
  ASSERT_EQ(s->mobile.size(), 1u);
  EXPECT_EQ(s->mobile[0].at("host"), "x.example");
}

TEST(DeepLinkSettings, NullEntryHasNoSchemes) {
  // A null entry gives empty settings rather than an error.
  auto s = read_deep_link_settings(Json());
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->desktop.empty());
  EXPECT_TRUE(s->mobile.empty());
}

struct BadEntry {
  const char* entry;
  const char* error;
};

class BadDeepLinkEntries : public testing::TestWithParam<BadEntry> {};

TEST_P(BadDeepLinkEntries, Refused) {
  auto s = read_deep_link_settings(Json::parse(GetParam().entry));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, GetParam().error);
}

// For example, a string given for "schemes" is reported as "`desktop`: `schemes`: invalid type:
// string ..., expected a sequence".
INSTANTIATE_TEST_SUITE_P(
    Entries, BadDeepLinkEntries,
    testing::Values(
        BadEntry{R"({"desktop": {}})", "`desktop`: missing field `schemes`"},
        BadEntry{R"({"desktop": {"schemes": "zrl-web"}})",
                 "`desktop`: `schemes`: invalid type: string \"zrl-web\", expected a sequence"},
        BadEntry{R"({"desktop": [{"schemes": [1]}]})", "`desktop`: `schemes`: invalid type: integer `1`, expected a string"},
        BadEntry{R"({"desktop": 5})", "`desktop`: invalid type: integer `5`, expected a protocol record with `schemes`"},
        BadEntry{R"({"mobile": {}})", "`mobile`: invalid type: map, expected a list of associated domains"},
        BadEntry{R"("zrl-web")", "invalid type: string \"zrl-web\", expected the deep-link settings"}));

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  const char* link;  // nullptr: no link
};

// Makes gtest print only the case name when it reports a parameter.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

const ArgsCase args_cases[] = {
    {"one_link", {"/usr/bin/selvarin", "zrl-web://open?id=7"}, "zrl-web://open?id=7"},
    {"link_then_second_argument", {"/usr/bin/selvarin", "zrl-web://open", "--verbose"}, nullptr},
    {"capital_scheme", {"/usr/bin/selvarin", "ZRL-Web://open"}, "zrl-web://open"},
    {"other_scheme", {"/usr/bin/selvarin", "https://example.com/"}, nullptr},
    {"scheme_with_suffix", {"/usr/bin/selvarin", "zrl-webx://open"}, nullptr},
    {"not_a_url", {"/usr/bin/selvarin", "open this"}, nullptr},
    {"relative_reference", {"/usr/bin/selvarin", "//open"}, nullptr},
    {"no_argument", {"/usr/bin/selvarin"}, nullptr},
    {"empty_command_line", {}, nullptr},
};

class DeepLinkArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(DeepLinkArgs, Link) {
  std::optional<Url> link = deep_link_from_args(configured(), GetParam().args);
  if (!GetParam().link) {
    // The streamed text is evaluated only when the check fails, which is when link holds a value,
    // so the dereference is reached only then.
    EXPECT_FALSE(link) << link->str();
    return;
  }
  ASSERT_TRUE(link);
  EXPECT_EQ(link->str(), GetParam().link);
}

// Each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(CommandLines, DeepLinkArgs, testing::ValuesIn(args_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fw::deep_link

/*
 * Checks how read_updater_settings turns a JSON updater entry into settings, and how
 * check_endpoints turns those settings into the URLs of one update check. A parameterized table
 * feeds entries that must either be read or fail with a given message prefix. Separate tests pin
 * the defaults, the application's own configured entry, and the refusal when no endpoint is set.
 * The endpoint tests read settings first and then pass them with fixed CheckValues, so every
 * endpoint case also depends on its entry being read.
 */
#include "framework/services/updater/updater_settings.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/context.hpp"

namespace fw::updater {
namespace {

// One entry and its expected outcome; error holds only the start of the expected message, not all
// of it.
struct EntryCase {
  const char* name;
  const char* entry;
  const char* error;  // nullptr when the entry is read
};

// Lets googletest show the case name instead of the raw bytes of the struct in failure output.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// A single http endpoint among https ones refuses the whole entry. The camelCase and kebab-case
// spellings of the flag count as one field, so giving both is a duplicate. endpoint_not_a_url
// checks only the field name, because its expected text stops after `endpoints`:.
const EntryCase entry_cases[] = {
    {"key_only", R"({"pubkey": "k"})", nullptr},
    {"unknown_keys_ignored", R"({"pubkey": "k", "dialog": true, "somethingElse": [1]})", nullptr},
    {"https_endpoint", R"({"pubkey": "k", "endpoints": ["https://u.example/latest.json"]})", nullptr},
    {"http_endpoint_refused", R"({"pubkey": "k", "endpoints": ["https://u.example/a", "http://127.0.0.1/u.json"]})",
     "The configured updater endpoint must use a secure protocol like `https`."},
    {"http_endpoint_with_flag_false", R"({"pubkey": "k", "endpoints": ["http://127.0.0.1/u.json"],
      "dangerousInsecureTransportProtocol": false})",
     "The configured updater endpoint must use a secure protocol like `https`."},
    {"http_endpoint_with_flag", R"({"pubkey": "k", "endpoints": ["http://127.0.0.1/u.json"],
      "dangerousInsecureTransportProtocol": true})", nullptr},
    {"http_endpoint_with_kebab_flag", R"({"pubkey": "k", "endpoints": ["http://127.0.0.1/u.json"],
      "dangerous-insecure-transport-protocol": true})", nullptr},
    {"flag_in_both_spellings", R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true,
      "dangerous-insecure-transport-protocol": true})", "duplicate field `dangerousInsecureTransportProtocol`"},
    {"flag_not_boolean", R"({"pubkey": "k", "dangerousInsecureTransportProtocol": "yes"})",
     "`dangerousInsecureTransportProtocol`: invalid type: string \"yes\", expected a boolean"},
    {"pubkey_missing", R"({"endpoints": ["https://u.example/latest.json"]})", "missing field `pubkey`"},
    {"pubkey_not_text", R"({"pubkey": 5})", "`pubkey`: invalid type: integer `5`, expected a string"},
    {"endpoint_not_a_url", R"({"pubkey": "k", "endpoints": ["latest.json"]})", "`endpoints`: "},
    {"endpoints_not_a_list", R"({"pubkey": "k", "endpoints": "https://u.example/"})",
     "`endpoints`: invalid type: string \"https://u.example/\", expected a sequence"},
    {"windows_options", R"({"pubkey": "k", "windows": {"installMode": "quiet", "installerArgs": ["/S"]}})", nullptr},
    {"windows_unknown_mode", R"({"pubkey": "k", "windows": {"installMode": "loud"}})",
     "`windows`: `installMode`: unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
    {"null_entry", "null", "invalid type: null, expected the updater settings"},
};

class UpdaterEntries : public testing::TestWithParam<EntryCase> {};

TEST_P(UpdaterEntries, Read) {
  const EntryCase& c = GetParam();
  auto r = read_updater_settings(Json::parse(c.entry));
  if (c.error) {
    ASSERT_FALSE(r.ok());
    // Only as many leading characters as the expected text has are compared; "`endpoints`: " is 13
    // characters, so any reason after it passes.
    EXPECT_EQ(r.error().message.substr(0, std::string(c.error).size()), c.error) << r.error().message;
  } else {
    // The streamed message is built only when the expectation fails, so r.error() is read only on
    // a failed result.
    EXPECT_TRUE(r.ok()) << r.error().message;
  }
}

// The generator names each instance Entries/UpdaterEntries.Read/<name>, so names in the table must
// be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Entries, UpdaterEntries, testing::ValuesIn(entry_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A bare entry leaves the flag off, with no endpoints and no windows section. A windows section
// giving only installerArgs gets Passive as its install mode, and the kebab-case flag sets the
// same field as the camelCase one.
TEST(UpdaterSettings, ValuesAndDefaults) {
  auto bare = read_updater_settings(Json::parse(R"({"pubkey": "k"})"));
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->dangerous_insecure_transport_protocol);
  EXPECT_TRUE(bare->endpoints.empty());
  EXPECT_EQ(bare->pubkey, "k");
  EXPECT_FALSE(bare->windows);

  auto full = read_updater_settings(Json::parse(R"({"pubkey": "k", "windows": {"installerArgs": ["/S"]},
      "dangerous-insecure-transport-protocol": true})"));
  ASSERT_TRUE(full.ok());
  EXPECT_TRUE(full->dangerous_insecure_transport_protocol);
  ASSERT_TRUE(full->windows);
  EXPECT_EQ(full->windows->install_mode, InstallMode::Passive);
  EXPECT_EQ(full->windows->installer_args, std::vector<std::string>{"/S"});
}

// Reads the entry the application itself configures; it must pass and keep its single endpoint
// text unchanged by URL parsing.
TEST(UpdaterSettings, ConfiguredEntryIsRead) {
  fw::Json entry = config::plugin_settings().at("updater");
  auto r = read_updater_settings(entry);
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r->endpoints.size(), 1u);
  EXPECT_EQ(r->endpoints[0].str(), entry["endpoints"][0]);
  EXPECT_EQ(r->pubkey, entry["pubkey"]);
  EXPECT_FALSE(r->windows);
}

// The values the markers are replaced with: current version 0.3.1, target linux and arch x86_64.
const CheckValues check_values{"0.3.1", "linux", "x86_64"};

struct EndpointCase {
  const char* configured;
  const char* checked;
};

class CheckEndpoints : public testing::TestWithParam<EndpointCase> {};

TEST_P(CheckEndpoints, MarkersReplaced) {
  // The configured URL is placed in an otherwise minimal entry, which must be read before any
  // check runs.
  auto settings = read_updater_settings(Json::object({{"pubkey", "k"}, {"endpoints", Json::array({GetParam().configured})}}));
  ASSERT_TRUE(settings.ok()) << settings.error().message;
  for (int check = 0; check < 2; ++check) {  // every check starts again from the stored endpoint
    auto urls = check_endpoints(*settings, check_values);
    ASSERT_TRUE(urls.ok()) << urls.error().message;
    ASSERT_EQ(urls->size(), 1u);
    EXPECT_EQ(urls->front().str(), GetParam().checked);
  }
}

// Each marker is replaced wherever it appears, even twice as in t=linux-linux. Percent-encoded
// braces are matched too, and an unknown marker stays in place but comes back percent-encoded.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, CheckEndpoints,
    testing::Values(
        EndpointCase{"https://u.example/desktop/latest/selvarin.json", "https://u.example/desktop/latest/selvarin.json"},
        EndpointCase{"https://u.example/{{target}}/{{arch}}/{{current_version}}", "https://u.example/linux/x86_64/0.3.1"},
        EndpointCase{"https://u.example/u?v={{current_version}}&t={{target}}-{{target}}",
                     "https://u.example/u?v=0.3.1&t=linux-linux"},
        EndpointCase{"https://u.example/%7B%7Barch%7D%7D/x", "https://u.example/x86_64/x"},
        EndpointCase{"https://u.example/{{unknown}}", "https://u.example/%7B%7Bunknown%7D%7D"}));

// An empty endpoints list is accepted when read and refused only when a check asks for URLs.
TEST(CheckEndpoints, NoneConfigured) {
  auto settings = read_updater_settings(Json::parse(R"({"pubkey": "k", "endpoints": []})"));
  ASSERT_TRUE(settings.ok());
  auto urls = check_endpoints(*settings, check_values);
  ASSERT_FALSE(urls.ok());
  EXPECT_EQ(urls.error().message, "Updater does not have any endpoints set.");
}

}  // namespace
}  // namespace fw::updater

// The readers of the updater's outside input: the key setting, the release manifest.
#include <gtest/gtest.h>

#include "framework/base/base64.hpp"
#include "framework/services/updater/public_key.hpp"
#include "framework/services/updater/release_manifest.hpp"
#include "selvarin/build_settings.hpp"

namespace {

using fw::base64_encode;
using fw::updater::read_public_key;
using fw::updater::read_release_manifest;

// minisign's own public-key file (key id 12AFF8C32D1C4347).
constexpr const char* kKeyFile =
    "untrusted comment: minisign public key 12AFF8C32D1C4347\n"
    "RWRHQxwtw/ivEhOH5muvFyAC2i/5nhrdgsUCHGseraseexmAnV7Lgyiv\n";
// The second line of kKeyFile alone, used to build malformed variants.
constexpr const char* kKeyLine = "RWRHQxwtw/ivEhOH5muvFyAC2i/5nhrdgsUCHGseraseexmAnV7Lgyiv";

// read_public_key takes the whole two-line key file base64-encoded, the form the setting holds.
TEST(UpdaterKey, ReadsMinisignPublicKeys) {
  auto key = read_public_key(base64_encode(kKeyFile));
  ASSERT_TRUE(key.ok()) << key.error().message;
  EXPECT_EQ(fw::updater::key_id_hex(key->key_id.data()), "12AFF8C32D1C4347");
  // kKeyFile is 113 bytes: a 56-character comment line and a 56-character key line, each ending in
  // a newline. Base64 turns 113 bytes into ceil(113/3) × 4 = 152 characters.
  EXPECT_EQ(base64_encode(kKeyFile).size(), 152u);
  // The key compiled into the build has to read too, or every update check would fail.
  auto configured = read_public_key(selvarin::build::updater_pubkey);
  EXPECT_TRUE(configured.ok()) << "the built-in key: " << configured.error().message;
}

// Every refusal shares the prefix "the update key is unusable: ". The key line is 56 base64
// characters, which decode to 42 bytes. Cutting it to 54 characters leaves a length that is not a
// multiple of 4, so it is not valid base64. Cutting it to 52 characters decodes to 39 bytes. The
// "Ee" case has the right 42 bytes, but its leading algorithm bytes are not minisign's Ed25519
// marker. The 5000-character text is refused by length before it is decoded.
TEST(UpdaterKey, RefusesAnythingElse) {
  const std::string ok_comment = "untrusted comment: k\n";
  struct Case {
    std::string text;
    std::string why;
  } cases[] = {
      {"not base64!", "it is not valid base64"},
      {base64_encode(std::string(kKeyLine) + "\n"), "it is not the two lines of a minisign public key"},
      {base64_encode(ok_comment + kKeyLine + "\n\n"), "it is not the two lines of a minisign public key"},
      {base64_encode(std::string("comment: k\n") + kKeyLine), "its first line is not an untrusted comment"},
      {base64_encode(ok_comment + "RWRHQxwtw/ivEhOH5muvFyAC2i/5nhrdgsUCHGseraseexmAnV7Lgy"), "its key line is not valid base64"},
      {base64_encode(ok_comment + "RWRHQxwtw/ivEhOH5muvFyAC2i/5nhrdgsUCHGseraseexmAnV7L"), "its key line holds 39 bytes instead of 42"},
      {base64_encode(ok_comment + base64_encode(std::string("Ee") + std::string(40, 'x'))), "it is not an Ed25519 key"},
      {std::string(5000, 'A'), "it is longer than 4096 characters"},
      {"", "it is not the two lines of a minisign public key"},
  };
  // The whole message is compared, so each case must fail for its own reason and not an earlier
  // one.
  for (const auto& c : cases) {
    auto key = read_public_key(c.text);
    ASSERT_FALSE(key.ok()) << c.text;
    EXPECT_EQ(key.error().message, "the update key is unusable: " + c.why) << c.text;
  }
  // Carriage returns before the line ends, and a missing last newline, are fine.
  EXPECT_TRUE(read_public_key(base64_encode(std::string("untrusted comment: k\r\n") + kKeyLine)).ok());
}

// The unknown "extra" field is ignored rather than refused. notes and pub_date are absent, so both
// come back empty.
TEST(ReleaseManifest, ReadsTheFieldsItKnows) {
  auto m = read_release_manifest(R"({"version": "1.2.0-rc.1", "extra": [1],
      "platforms": {"linux-x86_64": {"url": "https://u/p", "signature": "s", "size": 3}}})");
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m->version.str(), "1.2.0-rc.1");
  EXPECT_FALSE(m->notes);
  EXPECT_FALSE(m->pub_date);
  EXPECT_EQ(m->platforms.at("linux-x86_64").url, "https://u/p");
}

// Checks run in order: size, JSON syntax and depth, then top-level shape, version, platforms, and
// each platform entry's fields. Twenty nested brackets are too deep. Two million bytes exceed the
// 1048576-byte limit before parsing. A 0xFF byte inside a string makes the text invalid JSON.
TEST(ReleaseManifest, RefusesMalformedDocuments) {
  struct Case {
    std::string text;
    std::string why;
  } cases[] = {
      {"", "the release manifest is not valid JSON"},
      {"[]", "the release manifest is not a JSON object"},
      {R"({"platforms": {}})", "the release manifest has no \"version\""},
      {R"({"version": 4, "platforms": {}})", "the release manifest's \"version\" is not a string"},
      {R"({"version": "v1.0", "platforms": {}})", "the release manifest's version is not a semantic version"},
      {R"({"version": "1.0.0"})", "the release manifest has no \"platforms\" object"},
      {R"({"version": "1.0.0", "notes": 3, "platforms": {}})", "the release manifest's \"notes\" is not a string"},
      {R"({"version": "1.0.0", "platforms": {"a": []}})", "a platform entry of the release manifest is not an object"},
      {R"({"version": "1.0.0", "platforms": {"a": {"url": "u"}}})", "a platform entry of the release manifest has no \"signature\""},
      {R"({"version": "1.0.0", "platforms": {"a": {"url": 1, "signature": ""}}})",
       "a platform entry of the release manifest's \"url\" is not a string"},
      {"{\"version\": \"1.0.0\", \"x\": " + std::string(20, '[') + std::string(20, ']') + "}",
       "the release manifest is nested too deeply"},
      {std::string(2'000'000, '['), "the release manifest is larger than 1048576 bytes"},
      {"{\"version\": \"1.0.0\xff\", \"platforms\": {}}", "the release manifest is not valid JSON"},
  };
  // Failing text is truncated to 80 characters in messages, because one case is two million bytes
  // long.
  for (const auto& c : cases) {
    auto m = read_release_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.text.substr(0, 80);
    EXPECT_EQ(m.error().message, c.why) << c.text.substr(0, 80);
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(read_release_manifest(R"({"version": "1.0.0", "notes": ")" + std::string(40, '[') + R"(", "platforms": {}})").ok());
}

// Outgrowing the bounds is refused by rule, unlike a document that does not read.
TEST(ReleaseManifest, BoundsRefuseByRule) {
  // Exceeding the size or depth bound gives NotAllowed, while a document that merely fails to
  // parse, such as a lone "{", gives Internal.
  const std::pair<std::string, fw::ErrorKind> cases[] = {
      {std::string(2'000'000, ' '), fw::ErrorKind::NotAllowed},
      {std::string(20, '[') + std::string(20, ']'), fw::ErrorKind::NotAllowed},
      {"{", fw::ErrorKind::Internal},
  };
  for (const auto& [text, kind] : cases) {
    auto m = read_release_manifest(text);
    ASSERT_FALSE(m.ok()) << text.substr(0, 40);
    EXPECT_EQ(m.error().kind, kind) << m.error().message;
  }
}

}  // namespace

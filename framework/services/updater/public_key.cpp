/*
 * Turns the base64 setting into a PublicKey. The decoded text must be exactly two lines: an
 * untrusted comment, then a key line that decodes to 42 bytes. Those bytes are the two-byte
 * algorithm tag, the eight-byte key id and the 32 key bytes, copied in that order.
 */
#include "framework/services/updater/public_key.hpp"

#include <algorithm>
#include <string>

#include "framework/base/base64.hpp"

namespace fw::updater {
namespace {

// Far more than any comment needs; keeps a hostile setting from costing more than a glance.
constexpr std::size_t kMaxKeyText = 4096;

}  // namespace

Result<PublicKey> read_public_key(std::string_view key_text) {
  auto fail = [](std::string why) { return error("the update key is unusable: " + why); };
  // Checked before any decoding, so the work done on an overlong setting stays bounded.
  if (key_text.size() > kMaxKeyText) return fail("it is longer than " + std::to_string(kMaxKeyText) + " characters");
  auto file = base64_decode(key_text);
  if (!file) return fail("it is not valid base64");
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = split_lines(text, 2);
  if (!lines) return fail("it is not the two lines of a minisign public key");
  if (!after_prefix((*lines)[0], "untrusted comment: ")) return fail("its first line is not an untrusted comment");
  auto bytes = decode_fixed((*lines)[1], 2 + kKeyIdSize + 32, "its key line");
  if (!bytes) return fail(bytes.error().message);
  // Only the tag "Ed" is accepted.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("it is not an Ed25519 key");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, kKeyIdSize, key.key_id.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdSize, key.key.size(), key.key.begin());
  return key;
}

}  // namespace fw::updater

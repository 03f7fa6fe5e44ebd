#pragma once
// The updater's key: standard base64 of a minisign public-key file (an "untrusted comment:" line,
// then the key line). A pure reader, safe on any input.
#include <array>
#include <cstdint>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/services/updater/minisign_text.hpp"

namespace fw::updater {

struct PublicKey {
  std::array<uint8_t, kKeyIdSize> key_id{};
  std::array<uint8_t, 32> key{};  // Ed25519
};

Result<PublicKey> read_public_key(std::string_view key_text);

}  // namespace fw::updater

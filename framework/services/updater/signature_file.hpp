#pragma once
// A package signature: the four lines of a minisign signature file (untrusted comment, signature,
// trusted comment, global signature). A pure reader, safe on any input; verify.hpp checks it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/services/updater/minisign_text.hpp"

namespace fw::updater {

struct SignatureFile {
  bool prehashed = true;  // "ED": over the file's BLAKE2b-512; "Ed" (legacy): over the file itself
  std::array<uint8_t, kKeyIdSize> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};  // over `signature` followed by `trusted_comment`
};

inline constexpr std::size_t kMaxSignatureText = 8192;

Result<SignatureFile> read_signature(std::string_view text);

}  // namespace fw::updater

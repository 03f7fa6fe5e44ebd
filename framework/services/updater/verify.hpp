#pragma once
// Whether a downloaded package is what the holder of the update key signed.
#include <array>
#include <cstdint>

#include "framework/base/result.hpp"
#include "framework/services/updater/public_key.hpp"
#include "framework/services/updater/signature_file.hpp"

namespace fw::updater {

using Digest = std::array<uint8_t, 64>;  // BLAKE2b-512

// BLAKE2b-512 of the whole file behind fd (read with pread, the offset is left alone).
Result<Digest> file_digest(int fd);

// Checks the key id, the signature over the package and the global signature over the trusted
// comment. Returns the package's digest, which later steps compare before they use the file.
Result<Digest> verify_package(int fd, const SignatureFile& signature, const PublicKey& key);

}  // namespace fw::updater

/*
 * Hashes a downloaded package with libsodium's BLAKE2b and checks its minisign signatures against
 * the update key. verify_package compares the key ids first. It then checks the signature over the
 * digest, or over the whole file for legacy signatures, and finally the global signature over the
 * signature bytes and trusted comment; the first failure ends the check. All reads go through
 * read_file, which uses pread from offset zero, so the same descriptor can be read twice without
 * seeking.
 */
#include "framework/services/updater/verify.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace fw::updater {
namespace {

Status init_sodium() {
  // The function-local static runs sodium_init once, even with concurrent first callers; later
  // calls only test the stored result.
  static const int rc = sodium_init();  // 0 the first time, 1 when already done, -1 on failure
  if (rc < 0) return error("libsodium cannot start");
  return {};
}

// Calls each(bytes, n) for the file's contents in order.
template <class Each>
Status read_file(int fd, Each each) {
  std::vector<unsigned char> chunk(1 << 16);
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, chunk.data(), chunk.size(), at);
    // A read interrupted by a signal is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(std::string("cannot read the package: ") + std::strerror(errno));
    if (n == 0) return {};
    each(chunk.data(), static_cast<std::size_t>(n));
    at += n;
  }
}

bool signature_holds(const uint8_t* signature, const unsigned char* message, std::size_t size, const PublicKey& key) {
  return crypto_sign_verify_detached(signature, message, size, key.key.data()) == 0;
}

}  // namespace

Result<Digest> file_digest(int fd) {
  FW_CHECK(init_sodium());
  crypto_generichash_state state;
  // No key and the 64-byte maximum output give an unkeyed BLAKE2b-512 that fits Digest exactly.
  if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0)
    return error("cannot hash the package");
  FW_CHECK(read_file(fd, [&](const unsigned char* bytes, std::size_t n) {
    crypto_generichash_update(&state, bytes, n);
  }));
  Digest digest;
  if (crypto_generichash_final(&state, digest.data(), digest.size()) != 0) return error("cannot hash the package");
  return digest;
}

Result<Digest> verify_package(int fd, const SignatureFile& signature, const PublicKey& key) {
  FW_CHECK(init_sodium());
  // A different key id fails before any hashing, so the package is not read at all.
  if (signature.key_id != key.key_id)
    return error("the package is signed by another key (key id " + key_id_hex(signature.key_id.data()) +
                 ", the update key's is " + key_id_hex(key.key_id.data()) + ")");
  FW_TRY(Digest digest, file_digest(fd));
  bool holds = false;
  if (signature.prehashed) {
    holds = signature_holds(signature.signature.data(), digest.data(), digest.size(), key);
  } else {
    // Legacy signatures cover the raw bytes, so the whole package is read into memory after the
    // digest pass.
    std::vector<unsigned char> whole;
    FW_CHECK(read_file(fd, [&](const unsigned char* bytes, std::size_t n) {
      whole.insert(whole.end(), bytes, bytes + n);
    }));
    holds = signature_holds(signature.signature.data(), whole.data(), whole.size(), key);
  }
  if (!holds) return error("the package does not match its signature");

  // The global signature covers the 64 signature bytes followed directly by the trusted comment
  // text, with nothing between them.
  std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!signature_holds(signature.global_signature.data(), signed_comment.data(), signed_comment.size(), key))
    return error("the signature's trusted comment does not match its global signature");
  return digest;
}

}  // namespace fw::updater

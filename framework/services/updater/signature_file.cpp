/*
 * Parses the four-line text of a minisign signature into a SignatureFile, checking shape only: the
 * length cap, both comment prefixes, the decoded length of both signature lines and the algorithm
 * bytes. It does not check whether the signatures hold; verify_package does that with the result.
 */
#include "framework/services/updater/signature_file.hpp"

#include <algorithm>

namespace fw::updater {

Result<SignatureFile> read_signature(std::string_view text) {
  auto fail = [](std::string why) { return error("the package signature is unusable: " + why); };
  if (text.size() > kMaxSignatureText)
    return fail("it is longer than " + std::to_string(kMaxSignatureText) + " bytes");
  // Text that split_lines cannot cut into four lines fails here, before any prefix is looked at.
  auto lines = split_lines(text, 4);
  if (!lines) return fail("it is not the four lines of a minisign signature");
  if (!after_prefix((*lines)[0], "untrusted comment: ")) return fail("its first line is not an untrusted comment");
  auto trusted = after_prefix((*lines)[2], "trusted comment: ");
  if (!trusted) return fail("its third line is not a trusted comment");

  SignatureFile sig;
  // The signature line decodes to two algorithm bytes, then the key id, then the 64-byte
  // signature; the copies below slice it at exactly those offsets.
  auto bytes = decode_fixed((*lines)[1], 2 + kKeyIdSize + sig.signature.size(), "its signature line");
  if (!bytes) return fail(bytes.error().message);
  if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'D' && (*bytes)[1] != 'd'))
    return fail("it names an unknown signature algorithm");
  // Uppercase D marks a signature over the file's digest, lowercase d one over the raw file.
  sig.prehashed = (*bytes)[1] == 'D';
  std::copy_n(bytes->begin() + 2, kKeyIdSize, sig.key_id.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdSize, sig.signature.size(), sig.signature.begin());
  sig.trusted_comment = std::string(*trusted);

  auto global = decode_fixed((*lines)[3], sig.global_signature.size(), "its global signature line");
  if (!global) return fail(global.error().message);
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

}  // namespace fw::updater

// The package signature reader. Input: the text of a minisign signature file.
#include <string>

#include "framework/base/base64.hpp"
#include "framework/services/updater/signature_file.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

std::string base64_of(const auto& bytes) { return fw::base64_encode({reinterpret_cast<const char*>(bytes.data()), bytes.size()}); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto sig = fw::updater::read_signature(fuzz::as_text(data, size));
  if (!sig) return 0;
  // The trusted comment is one line, and what is signed with it must not run into the next one.
  FUZZ_CHECK(sig->trusted_comment.find('\n') == std::string::npos);
  // A file written afresh from what was read gives the same signature. Its lines end in "\r\n", of
  // which the reader drops the "\r": a comment that itself ends in "\r" keeps it.
  std::string line = sig->prehashed ? "ED" : "Ed";
  line.append(sig->key_id.begin(), sig->key_id.end());
  line.append(sig->signature.begin(), sig->signature.end());
  const std::string text = "untrusted comment: u\r\n" + fw::base64_encode(line) + "\r\ntrusted comment: " +
                           sig->trusted_comment + "\r\n" + base64_of(sig->global_signature) + "\r\n";
  auto again = fw::updater::read_signature(text);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->prehashed == sig->prehashed && again->key_id == sig->key_id && again->signature == sig->signature);
  FUZZ_CHECK(again->trusted_comment == sig->trusted_comment && again->global_signature == sig->global_signature);
  return 0;
}

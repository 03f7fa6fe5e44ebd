// The updater's key reader. Input: the key setting's text (base64 of a minisign public-key file).
#include <string>

#include "framework/base/base64.hpp"
#include "framework/services/updater/public_key.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto key = fw::updater::read_public_key(fuzz::as_text(data, size));
  if (!key) return 0;
  // A key file written afresh from what was read gives the same key.
  std::string line = "Ed";
  line.append(key->key_id.begin(), key->key_id.end());
  line.append(key->key.begin(), key->key.end());
  auto again = fw::updater::read_public_key(fw::base64_encode("untrusted comment: k\n" + fw::base64_encode(line)));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->key_id == key->key_id && again->key == key->key);
  return 0;
}

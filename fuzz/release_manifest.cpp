// The release manifest reader, and the signature reader on each package's signature as the
// updater uses them. Input: the manifest's bytes as the update server sent them.
#include "framework/base/semver.hpp"
#include "framework/services/updater/release_manifest.hpp"
#include "framework/services/updater/signature_file.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto manifest = fw::updater::read_release_manifest(fuzz::as_text(data, size));
  if (!manifest) return 0;
  FUZZ_CHECK(fw::SemVer::parse(manifest->version.str()).ok());
  for (const auto& [name, package] : manifest->platforms) (void)fw::updater::read_signature(package.signature);
  return 0;
}

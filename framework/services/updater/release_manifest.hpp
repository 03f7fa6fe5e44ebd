#pragma once
// The release manifest the update server publishes (our own JSON):
//   {"version": "1.2.0", "notes": "...", "pubDate": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<minisign signature file>"}}}
// "notes" and "pubDate" are optional; unknown keys are ignored. A pure reader, safe on any input.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/base/semver.hpp"

namespace fw::updater {

struct ReleasePackage {
  std::string url;
  std::string signature;  // the four lines of a minisign signature file
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, ReleasePackage> platforms;  // by "<target>-<arch>", e.g. "linux-x86_64"
};

inline constexpr std::size_t kMaxManifestSize = 1 << 20;
inline constexpr int kMaxManifestDepth = 16;

Result<ReleaseManifest> read_release_manifest(std::string_view bytes);

}  // namespace fw::updater

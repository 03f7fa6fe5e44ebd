#pragma once
// Semantic Versioning 2.0.0.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // dot-separated pre-release identifiers, empty when none
  std::string build;  // build metadata, empty when none

  static Result<SemVer> parse(std::string_view text);
  std::string str() const;
  // Precedence: build metadata is ignored; a pre-release sorts before the release.
  std::strong_ordering operator<=>(const SemVer& o) const;
  bool operator==(const SemVer& o) const { return (*this <=> o) == 0; }
};

}  // namespace fw

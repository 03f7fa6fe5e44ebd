#pragma once
// Everything the framework needs from the application to run it; built once, then moved in.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/acl/access.hpp"
#include "framework/app/settings.hpp"
#include "framework/base/semver.hpp"

namespace fw {

struct PackageDetails {
  std::string package_name;
  SemVer package_version;
  std::string_view package_authors;
  std::string_view package_description;
  std::string_view build_name;
};

// Raw straight-alpha RGBA pixels, row after row; the default icon borrows constant data.
struct RgbaIcon {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A perfect-hash map from path to value. With no displacements it finds nothing and never hashes.
template <class V>
struct PerfectHashMap {
  uint64_t key = 0;
  std::vector<std::pair<uint32_t, uint32_t>> displacements;
  std::vector<std::pair<std::string, V>> entries;
};

// The frontend's embedded files, for pages served by the application protocol.
class AssetTable {
 public:
  PerfectHashMap<std::vector<uint8_t>> files;  // bodies compressed
  std::vector<std::string> global_csp_hashes;
  PerfectHashMap<std::vector<std::string>> page_csp_hashes;

  void prepare_assets() const {}
  std::optional<std::vector<uint8_t>> find_asset(std::string_view path) const;
  std::vector<std::pair<std::string_view, std::span<const uint8_t>>> list_assets() const;
  std::vector<std::string> asset_csp_hashes(std::string_view html_path) const;
};

using PageScriptList = std::vector<std::string_view>;

struct AppContext {
  AppSettings settings;
  PackageDetails package;
  std::optional<std::vector<uint8_t>> application_icon;
  std::optional<RgbaIcon> default_icon;
  std::unique_ptr<acl::AccessChecker> access_checker;
  std::unique_ptr<AssetTable> asset_table;
  std::optional<PageScriptList> page_scripts;
};

}  // namespace fw

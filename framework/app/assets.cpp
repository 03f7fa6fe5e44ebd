#include "framework/app/app_context.hpp"

namespace fw {

// This application embeds no frontend files: the maps carry no displacements, so a lookup finds
// nothing without hashing, and there is never a compressed body to decode.
std::optional<std::vector<uint8_t>> AssetTable::find_asset(std::string_view) const { return std::nullopt; }

std::vector<std::pair<std::string_view, std::span<const uint8_t>>> AssetTable::list_assets() const {
  std::vector<std::pair<std::string_view, std::span<const uint8_t>>> out;
  for (const auto& [path, body] : files.entries) out.emplace_back(path, body);
  return out;
}

std::vector<std::string> AssetTable::asset_csp_hashes(std::string_view) const { return global_csp_hashes; }

}  // namespace fw

/*
 * Writes the page bridge module compiled into the program to disk and returns its folder. The
 * module's version is a short prefix of its SHA-256 sum. place_sole_file tries the data directory
 * first, then the runtime directory when one is given. It reports each base it skipped, with the
 * reason.
 */
#include "framework/backend/gtk/page_bridge_module.hpp"

#include <glib.h>

#include <string_view>

#include "embedded/page_bridge_module.hpp"
#include "framework/base/sole_file.hpp"
#include "framework/base/stdio.hpp"

namespace fw::gtk {
namespace {

constexpr const char* kModuleFile = "libselvarin-page-bridge.so";
constexpr const char* kModuleGroup = "web-process";

// The hex SHA-256 digest is 64 characters; its first 16 are enough to tell builds apart and keep
// the folder name short.
std::string content_name(std::string_view bytes) {
  gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string name(sum, 16);
  g_free(sum);
  return name;
}

}  // namespace

Result<std::string> page_bridge_module_folder(const std::string& data_directory, const std::string& runtime_directory) {
  const std::string_view bytes = page_bridge_module_view();
  const SoleFile module{.group = kModuleGroup, .version = content_name(bytes), .name = kModuleFile, .bytes = bytes};
  std::vector<std::string> bases{data_directory};
  if (!runtime_directory.empty()) bases.push_back(runtime_directory);
  auto placed = place_sole_file(bases, module);
  if (!placed) return error("cannot write the page bridge module: " + placed.error().message);
  // A fallback still succeeds, but every skipped base is reported on the error stream with its
  // reason.
  for (const std::string& reason : placed->passed_over)
    err_line("the page bridge module goes to " + placed->folder + " instead: " + reason);
  return placed->folder;
}

}  // namespace fw::gtk

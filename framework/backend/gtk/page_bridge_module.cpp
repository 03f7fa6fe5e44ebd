#include "framework/backend/gtk/page_bridge_module.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <string_view>

#include "embedded/page_bridge_module.hpp"
#include "framework/base/user_folders.hpp"

namespace fw::gtk {
namespace {

constexpr const char* kModuleFile = "libselvarin-page-bridge.so";

std::string content_name(std::string_view bytes) {
  gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string name(sum, 16);
  g_free(sum);
  return name;
}

bool holds(const std::string& file, std::string_view bytes) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return false;
  const bool same = std::string_view(contents, length) == bytes;
  g_free(contents);
  return same;
}

// Folders that earlier builds wrote beside `keep`: their modules go, and each folder once empty.
void remove_other_modules(const std::string& parent, const std::string& keep) {
  GDir* dir = g_dir_open(parent.c_str(), 0, nullptr);
  if (!dir) return;
  while (const gchar* name = g_dir_read_name(dir)) {
    if (keep == name) continue;
    const std::string folder = parent + "/" + name;
    // Whatever fails here is left for the next start: a folder in use or not ours stays.
    (void)g_remove((folder + "/" + kModuleFile).c_str());
    (void)g_rmdir(folder.c_str());
  }
  g_dir_close(dir);
}

}  // namespace

Result<std::string> page_bridge_module_folder(const std::string& data_directory) {
  const std::string_view bytes = page_bridge_module_view();
  const std::string parent = data_directory + "/web-process";
  const std::string name = content_name(bytes);
  const std::string folder = parent + "/" + name;
  const std::string file = folder + "/" + kModuleFile;
  remove_other_modules(parent, name);
  if (holds(file, bytes)) return folder;
  if (auto made = create_private_folders(folder); !made) return made.error();
  GError* err = nullptr;
  // Written beside and renamed over: a web process starting meanwhile loads a whole module or none.
  if (!g_file_set_contents_full(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &err)) {
    std::string reason = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return error("cannot write the page bridge module: " + reason);
  }
  return folder;
}

}  // namespace fw::gtk

/*
 * Finds the user's home and runtime folders from the environment, falling back to the user
 * database. It also creates the missing folders along an absolute path with owner-only
 * permissions. runtime_folder builds on home_folder, and each error carries the system's text for
 * the failing code.
 */
#include "framework/base/user_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace fw {
namespace {

std::string os_text(int code) { return std::system_category().message(code); }

}  // namespace

Result<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home);
  // sysconf may return -1 when it has no size hint, hence the 4096-byte fallback.
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small, so it doubles: from 4096 it can grow eight times to 1
    // MiB. An ERANGE at that size is reported as an error.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0) return error("cannot read the user database: " + os_text(rc));
    if (!found) return error("the user database has no entry for user " + std::to_string(::geteuid()));
    if (!entry.pw_dir || *entry.pw_dir != '/')
      return error("the user database gives user " + std::to_string(::geteuid()) + " no absolute home folder");
    return std::string(entry.pw_dir);
  }
}

Result<std::string> runtime_folder() {
  for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
    if (const char* folder = std::getenv(variable); folder && *folder == '/') return std::string(folder);
  auto home = home_folder();
  if (!home) return home.error();
  return *home + "/.cache";
}

Status create_private_folders(const std::string& path) {
  if (path.empty() || path.front() != '/') return error("not an absolute folder: " + path);
  // Each pass takes the prefix up to the next slash, so "/a/b" creates "/a" and then "/a/b". A
  // doubled or trailing slash gives a prefix that ends in "/", and that prefix is skipped.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    // EEXIST counts as success and leaves the mode of an existing entry as it is.
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return error("cannot create the folder " + prefix + ": " + os_text(errno));
    if (end == std::string::npos) return {};
  }
}

}  // namespace fw

/*
 * Works out named base folders from a DirectoryEnvironment. process_environment fills one from the
 * running process: getenv, the user database home, /proc/self/exe and the text of user-dirs.dirs.
 * base_directory maps each BaseDirectory to an XDG variable with a home-relative default, a
 * user-dirs.dirs entry, or the application's own subfolder. Every path it returns is absolute, and
 * a value that cannot be found becomes an Unavailable error naming the folder.
 */
#include "framework/services/path/base_directories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "framework/services/path/posix_path.hpp"

namespace fw::paths {
namespace {

// An absolute path without ".", "..", doubled or trailing separators.
std::string clean(std::string_view absolute) {
  // As an absolute input, the cwd argument of `resolve` goes unused: "/home//me/./x/" becomes
  // "/home/me/x".
  const std::string parts[] = {std::string(absolute)};
  return resolve(parts, "/");
}

std::string_view name_of(BaseDirectory which) {
  // "unknown" is returned only for a value outside the name table.
  for (const auto& [name, value] : EnumNames<BaseDirectory>::names)
    if (value == which) return name;
  return "unknown";
}

Error not_set(BaseDirectory which) {
  return error(ErrorKind::Unavailable, "the " + std::string(name_of(which)) + " folder is not set on this system");
}

// Only absolute values count: the base-directory rules ignore relative ones.
std::optional<std::string> absolute_variable(const DirectoryEnvironment& env, std::string_view name) {
  auto value = env.variable(name);
  // A relative value such as "cache" counts as unset, so the caller falls back to its default.
  if (value && is_absolute(*value)) return clean(*value);
  return std::nullopt;
}

Result<std::string> home(const DirectoryEnvironment& env) {
  if (auto h = absolute_variable(env, "HOME")) return *h;
  // HOME wins over the user database entry.
  if (env.account_home && is_absolute(*env.account_home)) return clean(*env.account_home);
  return not_set(BaseDirectory::Home);
}

Result<std::string> under_home(const DirectoryEnvironment& env, std::string_view folder) {
  FW_TRY(std::string h, home(env));
  return h + "/" + std::string(folder);
}

// $XDG_... when set, else the usual folder under home.
Result<std::string> xdg_base(const DirectoryEnvironment& env, std::string_view variable, std::string_view folder) {
  if (auto v = absolute_variable(env, variable)) return *v;
  return under_home(env, folder);
}

// One entry of user-dirs.dirs: KEY="$HOME/Music" or KEY="/abs/path". A folder set to home itself is
// switched off.
std::optional<std::string> user_dir(const DirectoryEnvironment& env, std::string_view key) {
  // Every line is scanned and the last usable entry for the key wins.
  std::istringstream lines(env.user_dirs);
  std::optional<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    // The line must hold at least KEY="". The '=' check keeps a longer key sharing the prefix from
    // matching.
    if (!line.starts_with(key) || line.size() < key.size() + 3 || line[key.size()] != '=') continue;
    std::string_view value = std::string_view(line).substr(key.size() + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // "$HOME" must end the value or be followed by '/', so "$HOMEDIR/x" is not taken as home. It
    // is not absolute either, so it is ignored.
    if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
      auto h = home(env);
      if (!h) continue;
      // "$HOME/Music/" cleans to "/Music", giving home + "/Music". "$HOME" or "$HOME/" cleans to
      // "/", which switches the folder off and also drops an earlier line's value.
      std::string rest = clean("/" + std::string(value.substr(5)));
      if (rest == "/") {
        found.reset();
        continue;
      }
      found = *h + rest;
    } else if (is_absolute(value)) {
      found = clean(value);
    }
  }
  return found;
}

Result<std::string> from_user_dirs(const DirectoryEnvironment& env, BaseDirectory which, std::string_view key) {
  // Unlike Desktop, these folders have no fallback under home.
  if (auto d = user_dir(env, key)) return *d;
  return not_set(which);
}

Result<std::string> app_folder(Result<std::string> base, const DirectoryEnvironment& env, std::string_view below = {}) {
  FW_TRY(std::string out, std::move(base));
  // These checks keep the identifier to exactly one folder level directly under the base.
  if (env.identifier.empty() || env.identifier.find('/') != std::string::npos || env.identifier == "." ||
      env.identifier == "..")
    return error("the application identifier cannot name a folder");
  out += "/" + env.identifier;
  if (!below.empty()) out += "/" + std::string(below);
  return out;
}

}  // namespace

DirectoryEnvironment process_environment(std::string identifier) {
  DirectoryEnvironment env;
  env.variable = [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // If the buffer is too small, getpwuid_r fails and account_home stays unset, leaving HOME as the
  // only source.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    env.account_home = found->pw_dir;
  std::vector<char> exe(4096);
  // readlink does not NUL-terminate. A result filling the buffer may be cut short, so it is
  // discarded.
  if (ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size()); n > 0 && static_cast<size_t>(n) < exe.size())
    env.executable.assign(exe.data(), static_cast<size_t>(n));
  // This uses the partly filled env, so `variable` and `account_home` must be set before this
  // step. When the file cannot be read, user_dirs stays "".
  if (auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config")) {
    std::ifstream file(*config + "/user-dirs.dirs");
    std::ostringstream text;
    text << file.rdbuf();
    env.user_dirs = text.str();
  }
  env.identifier = std::move(identifier);
  return env;
}

Result<std::string> base_directory(BaseDirectory which, const DirectoryEnvironment& env) {
  using D = BaseDirectory;
  switch (which) {
    case D::Home: return home(env);
    case D::Cache: return xdg_base(env, "XDG_CACHE_HOME", ".cache");
    case D::Config: return xdg_base(env, "XDG_CONFIG_HOME", ".config");
    // Linux keeps no roaming copy: local data is the data folder.
    case D::Data:
    case D::LocalData: return xdg_base(env, "XDG_DATA_HOME", ".local/share");
    case D::Executable: return xdg_base(env, "XDG_BIN_HOME", ".local/bin");
    case D::Font: {
      // Follows Data, so XDG_DATA_HOME applies: "/home/me/.local/share" gives
      // "/home/me/.local/share/fonts".
      FW_TRY(std::string data, base_directory(D::Data, env));
      return data + "/fonts";
    }
    case D::Runtime:
      if (auto v = absolute_variable(env, "XDG_RUNTIME_DIR")) return *v;
      return not_set(which);
    case D::Temp:
      if (auto v = absolute_variable(env, "TMPDIR")) return *v;
      // Temp always has an answer.
      return std::string("/tmp");
    case D::Resource:
      if (!is_absolute(env.executable)) return not_set(which);
      // "/opt/app/bin/app" gives "/opt/app/bin". An empty executable (readlink failed) is not
      // absolute and is refused above.
      return dirname(env.executable);
    case D::Desktop:
      if (auto d = user_dir(env, "XDG_DESKTOP_DIR")) return *d;
      // Desktop alone among the user folders falls back to a folder under home.
      return under_home(env, "Desktop");
    case D::Audio: return from_user_dirs(env, which, "XDG_MUSIC_DIR");
    case D::Document: return from_user_dirs(env, which, "XDG_DOCUMENTS_DIR");
    case D::Download: return from_user_dirs(env, which, "XDG_DOWNLOAD_DIR");
    case D::Picture: return from_user_dirs(env, which, "XDG_PICTURES_DIR");
    case D::Public: return from_user_dirs(env, which, "XDG_PUBLICSHARE_DIR");
    case D::Template: return from_user_dirs(env, which, "XDG_TEMPLATES_DIR");
    case D::Video: return from_user_dirs(env, which, "XDG_VIDEOS_DIR");
    // An error from the base folder passes through app_folder unchanged.
    case D::AppConfig: return app_folder(base_directory(D::Config, env), env);
    case D::AppData: return app_folder(base_directory(D::Data, env), env);
    case D::AppLocalData: return app_folder(base_directory(D::LocalData, env), env);
    case D::AppCache: return app_folder(base_directory(D::Cache, env), env);
    // Logs sit one level below the application's data folder, e.g. ".../share/id/logs".
    case D::AppLog: return app_folder(base_directory(D::Data, env), env, "logs");
  }
  // Reached only for a value outside the enum's cases.
  return not_set(which);
}

}  // namespace fw::paths

#pragma once
// The folders a page can ask for by name, worked out from the environment the way the desktop does
// (XDG base and user folders). Pure over `DirectoryEnvironment`, so every case can be tested.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/app/json_read.hpp"
#include "framework/base/result.hpp"

namespace fw::paths {

enum class BaseDirectory {
  Audio, Cache, Config, Data, LocalData, Desktop, Document, Download, Executable, Font, Home, Picture,
  Public, Runtime, Template, Video, Resource, Temp, AppConfig, AppData, AppLocalData, AppCache, AppLog,
};

struct DirectoryEnvironment {
  std::function<std::optional<std::string>(std::string_view)> variable;  // unset: nullopt
  std::optional<std::string> account_home;  // the home folder in the user database
  std::string executable;                   // the running program's path
  std::string user_dirs;                    // the text of the user-dirs.dirs file, "" when there is none
  std::string identifier;                   // names the application's own folders
};

// The environment of this process.
DirectoryEnvironment process_environment(std::string identifier);

Result<std::string> base_directory(BaseDirectory which, const DirectoryEnvironment& env);

}  // namespace fw::paths

namespace fw {

template <>
struct EnumNames<paths::BaseDirectory> {
  using D = paths::BaseDirectory;
  static constexpr std::pair<std::string_view, D> names[] = {
      {"audio", D::Audio},           {"cache", D::Cache},         {"config", D::Config},
      {"data", D::Data},             {"localData", D::LocalData}, {"desktop", D::Desktop},
      {"document", D::Document},     {"download", D::Download},   {"executable", D::Executable},
      {"font", D::Font},             {"home", D::Home},           {"picture", D::Picture},
      {"public", D::Public},         {"runtime", D::Runtime},     {"template", D::Template},
      {"video", D::Video},           {"resource", D::Resource},   {"temp", D::Temp},
      {"appConfig", D::AppConfig},   {"appData", D::AppData},     {"appLocalData", D::AppLocalData},
      {"appCache", D::AppCache},     {"appLog", D::AppLog},
  };
};

}  // namespace fw

#include "framework/base/executable.hpp"

#include <filesystem>
#include <system_error>

namespace fw {
namespace {

Result<std::string> read_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return error("cannot find the running program's file: " + ec.message());
  return path.string();
}

}  // namespace

Result<std::string> executable_path() {
  static const Result<std::string> path = read_executable_path();
  return path;
}

}  // namespace fw

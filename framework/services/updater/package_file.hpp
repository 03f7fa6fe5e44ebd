#pragma once
// Where a package lives between its download and its installation: a file that only this user can
// reach, inside a folder of its own, removed with everything in it when the owner lets go.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/services/updater/verify.hpp"

namespace fw::updater {

class PackageFile {
 public:
  // A new, empty file (0600) in a new folder (0700) under `parent`.
  static Result<std::unique_ptr<PackageFile>> create(const std::filesystem::path& parent);
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  int fd() const { return fd_; }
  Status append(std::string_view bytes);

 private:
  PackageFile(std::filesystem::path folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
  std::filesystem::path folder_;
  int fd_;
};

// Puts the package in place of `target` atomically: copied beside it into a new file, which must
// hash to `digest` (what was verified) and be a program this machine runs (check_program), then
// renamed over it with the target's permissions.
Status install_package(const PackageFile& package, const Digest& digest, const std::filesystem::path& target);

}  // namespace fw::updater

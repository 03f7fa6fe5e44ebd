#pragma once
// The updater service with its limits and places; make_updater_service() uses the defaults.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "framework/app/service.hpp"

namespace fw::updater {

struct ServiceOptions {
  std::size_t max_package_size = std::size_t{512} << 20;
  std::chrono::milliseconds manifest_timeout{30'000};
  std::chrono::milliseconds package_timeout{30 * 60'000};
  std::optional<std::string> trusted_ca_file;      // tests: the authority of a loopback server
  std::optional<std::filesystem::path> download_folder;  // unset: the system's temporary folder
  std::optional<std::filesystem::path> program_file;     // unset: the running program's file
};

std::unique_ptr<Service> make_service(ServiceOptions options);

}  // namespace fw::updater

#pragma once
// One bounded GET for the updater, through the program's HTTP client (libcurl, loaded on first use):
// TLS verified, redirects and size bounded, time-outs set.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw::updater {

struct FetchOptions {
  bool allow_http = false;  // the settings' insecure-transport flag
  std::size_t max_bytes = 0;
  std::chrono::milliseconds timeout{30'000};  // the whole transfer
  std::optional<std::string> trusted_ca_file;  // tests only; verification itself stays on
  const std::atomic<bool>* cancelled = nullptr;
};

struct FetchSink {
  // Once, before the first chunk (or at the end of an empty body): the announced length, if any.
  std::function<void(std::optional<uint64_t>)> started;
  // Each chunk of the body; an error ends the transfer with that error.
  std::function<Status(std::string_view)> chunk;
};

Status fetch(const std::string& url, const FetchOptions& options, const FetchSink& sink);

}  // namespace fw::updater

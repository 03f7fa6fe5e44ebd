#pragma once
// The HTTPS side of the client: one libcurl handle whose connection is kept between events, made
// when the first event goes out (most runs send none). Only the worker thread posts; abort() may
// come from any thread.
#include <atomic>
#include <string>

#include "framework/base/curl_library.hpp"
#include "framework/crash/client.hpp"

namespace fw::crash {

enum class Outcome {
  sent,      // 2xx
  retry,     // 429, 5xx, or the server could not be reached
  rejected,  // any other answer or failure: retrying would not help
  aborted,   // abort() was called
};

struct Answer {
  Outcome outcome;
  std::string detail;  // "HTTP 400" or libcurl's description of the failure
};

class Transport {
 public:
  Transport(const Dsn& dsn, const Options& options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  Answer post(const std::string& body);
  // Ends the request in flight within about a second, and fails every later one at once.
  void abort() noexcept { aborted_ = true; }

 private:
  // The handle, configured, on first use; an error when libcurl cannot be loaded or set up.
  Status open();
  Status configure();
  Answer answer_for(CURLcode rc);

  std::string url_;
  std::string auth_header_;
  Options options_;
  const CurlLibrary* lib_ = nullptr;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
  std::atomic<bool> aborted_{false};
};

}  // namespace fw::crash

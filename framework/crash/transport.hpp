#pragma once
// The HTTPS side of the client: one libcurl handle whose connection is kept between events. Only the
// worker thread posts; abort() may come from any thread.
#include <curl/curl.h>

#include <atomic>
#include <string>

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
  // Panics when libcurl cannot be set up.
  Transport(const Dsn& dsn, const Options& options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  Answer post(const std::string& body);
  // Ends the request in flight within about a second, and fails every later one at once.
  void abort() noexcept { aborted_ = true; }

 private:
  void configure(const Dsn& dsn, const Options& options);
  Answer answer_for(CURLcode rc);

  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
  std::atomic<bool> aborted_{false};
};

}  // namespace fw::crash

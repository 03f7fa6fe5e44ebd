/*
 * Runs one libcurl GET whose body passes through on_body into a Transfer. The Transfer checks the
 * HTTP status when the first bytes arrive, keeps the byte count within max_bytes and hands each
 * chunk to the sink. configure installs the limits and callbacks with the Transfer as their user
 * data, so the Transfer must outlive easy_perform. outcome then merges curl's code with any
 * failure the Transfer recorded into one Status, and the recorded failure wins.
 */
#include "framework/services/updater/https_fetch.hpp"

#include "framework/base/curl_library.hpp"
#include "framework/base/panic.hpp"

namespace fw::updater {
namespace {

constexpr long kConnectTimeoutMs = 10'000;
constexpr long kMaxRedirects = 5;
// A server that stalls for this long at under one byte a second has gone away.
constexpr long kStallSeconds = 30;

Error too_large(std::size_t max_bytes) {
  return error(ErrorKind::NotAllowed, "the download is larger than " + std::to_string(max_bytes) + " bytes");
}

struct Transfer {
  const CurlLibrary* lib;
  CURL* curl;
  const FetchOptions& options;
  const FetchSink& sink;
  std::size_t received = 0;
  bool started = false;
  std::optional<Error> failure;

  void start() {
    // std::exchange turns later calls into no-ops: both the first chunk and outcome's final call
    // reach here, but the sink hears started only once.
    if (std::exchange(started, true)) return;
    curl_off_t length = -1;
    // curl gives -1 when no length was announced; a failed query is treated the same way, so
    // started then gets nullopt.
    if (lib->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    sink.started(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
  }

  // An error page's body is not the package: the status is known when the body begins.
  Status status_is_success() const {
    long status = 0;
    if (CURLcode rc = lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status); rc != CURLE_OK)
      return error(lib->easy_strerror(rc));
    if (status < 200 || status >= 300) return error("the server answered HTTP " + std::to_string(status));
    return {};
  }

  bool take(std::string_view bytes) {
    if (!started) {
      if (Status s = status_is_success(); !s) {
        failure = s.error();
        return false;
      }
    }
    // A subtraction rather than a sum, so nothing can overflow; received never exceeds max_bytes,
    // so the difference is never negative. With max_bytes 100 and 90 received, a 20-byte chunk is
    // refused, and with max_bytes 0 any non-empty chunk is refused.
    if (bytes.size() > options.max_bytes - received) {
      failure = too_large(options.max_bytes);
      return false;
    }
    received += bytes.size();
    start();
    if (Status s = sink.chunk(bytes); !s) failure = s.error();
    return !failure;
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  bool taken = false;
  catch_at_edge([&] { taken = t->take(std::string_view(data, n)); });
  // Returning anything but n makes curl stop with a write error, and outcome then reports the
  // failure that take recorded instead of that code.
  return taken ? n : 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  // A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which outcome reports as a
  // cancellation; curl calls this only because NOPROGRESS is set to 0 below.
  const auto* cancelled = static_cast<Transfer*>(user)->options.cancelled;
  return cancelled != nullptr && cancelled->load() ? 1 : 0;
}

Status configure(Transfer& t, const std::string& url, char* error_buffer) {
  const CurlLibrary& lib = *t.lib;
  Status s;
  // Once one setter has failed, the rest are skipped, so s keeps the first error.
  auto set = [&](CURLoption option, auto value) {
    if (!s) return;
    if (CURLcode rc = lib.easy_setopt(t.curl, option, value); rc != CURLE_OK)
      s = error(std::string("cannot set up the request: ") + lib.easy_strerror(rc));
  };
  // The same list also bounds redirects, so an https address cannot be redirected to http unless
  // allow_http is set.
  const char* protocols = t.options.allow_http ? "https,http" : "https";
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Replaces the CA bundle that curl verifies against; the peer and host checks set above stay on.
  if (t.options.trusted_ca_file) set(CURLOPT_CAINFO, t.options.trusted_ca_file->c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(t.options.timeout.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.options.max_bytes));
  set(CURLOPT_FAILONERROR, 0L);
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_XFERINFOFUNCTION, on_progress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
  set(CURLOPT_NOPROGRESS, 0L);
  return s;
}

Status outcome(Transfer& t, CURLcode rc, const char* error_buffer) {
  // The Transfer's own failure comes first, because when a callback refused bytes, curl's code
  // only echoes that refusal.
  if (t.failure) return *t.failure;
  if (rc == CURLE_ABORTED_BY_CALLBACK) return error("the transfer was cancelled");
  // curl may refuse a body by its announced length before any byte arrives; that case gets the
  // same error as take's own limit.
  if (rc == CURLE_FILESIZE_EXCEEDED) return too_large(t.options.max_bytes);
  if (rc != CURLE_OK) return error(error_buffer[0] != '\0' ? error_buffer : t.lib->easy_strerror(rc));
  // Also reached for an empty body, where take never ran: an error status without a body still
  // fails, and start announces the length only after the status has passed.
  FW_CHECK(t.status_is_success());
  t.start();
  return {};
}

}  // namespace

Status fetch(const std::string& url, const FetchOptions& options, const FetchSink& sink) {
  FW_TRY(const CurlLibrary* lib, curl_library());
  CURL* curl = lib->easy_init();
  if (curl == nullptr) return error("libcurl cannot create a handle");
  Transfer t{lib, curl, options, sink, 0, false, std::nullopt};
  // Zeroed so that outcome can tell whether curl wrote a message into it.
  char error_buffer[CURL_ERROR_SIZE] = {};
  Status s = configure(t, url, error_buffer);
  // outcome runs only when every option was set; the handle is cleaned up on both paths.
  if (s) s = outcome(t, lib->easy_perform(curl), error_buffer);
  lib->easy_cleanup(curl);
  return s;
}

}  // namespace fw::updater

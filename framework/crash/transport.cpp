/*
 * Sends one event body as an HTTPS POST through a libcurl handle that is made on first use, and
 * turns the result into an Outcome for the client's retry loop. post opens the handle (open, then
 * configure), sets this body and performs the request; answer_for sorts libcurl failures and HTTP
 * statuses. aborted_ is checked before each post, polled by the progress callback during a
 * transfer and checked again afterwards, so abort() from another thread ends delivery at any of
 * these points.
 */
#include "framework/crash/transport.hpp"

#include <algorithm>
#include <array>

namespace fw::crash {
namespace {

constexpr long connect_timeout_ms = 5'000;
// Bounds a request when nobody is waiting for a flush; a flush's deadline is kept by abort().
constexpr long request_timeout_ms = 10'000;

// Failures where the same request may well succeed a little later.
constexpr std::array transient_failures = {
    CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT,
    CURLE_GOT_NOTHING,           CURLE_SEND_ERROR,           CURLE_RECV_ERROR,
};

// The answer's body carries nothing we act on.
size_t discard_body(char*, size_t size, size_t count, void*) noexcept { return size * count; }

// A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int stop_when_aborted(void* aborted, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<const std::atomic<bool>*>(aborted)->load() ? 1 : 0;
}

// For example, 201 is sent, 429 and 503 are retried, and 404 or a 301 redirect is rejected.
Outcome outcome_for_status(long status) {
  if (status >= 200 && status < 300) return Outcome::sent;
  if (status == 429 || (status >= 500 && status < 600)) return Outcome::retry;
  return Outcome::rejected;
}

}  // namespace

Transport::Transport(const Dsn& dsn, const Options& options)
    : url_(dsn.events_url()),
      auth_header_("X-Selvarin-Auth: key=" + dsn.public_key + ", client=" + std::string(client_name) + "/" +
                   std::string(client_version)),
      options_(options) {}

// The handle is cleaned up before the header list is freed, because the handle still refers to
// that list.
Transport::~Transport() {
  if (curl_ != nullptr) lib_->easy_cleanup(curl_);
  if (headers_ != nullptr) lib_->slist_free_all(headers_);
}

// Returns at once when a configured handle exists. When configuration fails, the handle is cleaned
// up, so the next post tries again.
Status Transport::open() {
  if (curl_ != nullptr) return {};
  auto lib = curl_library();
  if (!lib) return lib.error();
  lib_ = *lib;
  curl_ = lib_->easy_init();
  if (curl_ == nullptr) return error("libcurl cannot create a handle");
  Status s = configure();
  if (!s) {
    lib_->easy_cleanup(curl_);
    curl_ = nullptr;
  }
  return s;
}

Status Transport::configure() {
  for (const std::string& header : {std::string("Content-Type: application/json"), auth_header_,
                                    std::string("Expect:")}) {  // no 100-continue round trip for larger events
    // slist_append returns null on failure and leaves the old list as it was, so headers_ is
    // replaced only on success.
    curl_slist* grown = lib_->slist_append(headers_, header.c_str());
    if (grown == nullptr) return error("out of memory for request headers");
    headers_ = grown;
  }

  // s stays successful until an option fails; the lambda then skips every later option, so the
  // error names the first option that failed.
  Status s;
  auto set = [&](CURLoption option, auto value, std::string_view what) {
    if (!s) return;
    if (CURLcode rc = lib_->easy_setopt(curl_, option, value); rc != CURLE_OK)
      s = error("cannot set " + std::string(what) + ": " + lib_->easy_strerror(rc));
  };
  set(CURLOPT_URL, url_.c_str(), "the events address");
  set(CURLOPT_PROTOCOLS_STR, "https", "the allowed protocols");
  set(CURLOPT_HTTPHEADER, headers_, "the request headers");
  set(CURLOPT_USERAGENT, options_.user_agent.c_str(), "the user agent");
  set(CURLOPT_POST, 1L, "the request method");
  set(CURLOPT_NOSIGNAL, 1L, "signal-free timeouts");
  set(CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms, "the connect timeout");
  set(CURLOPT_TIMEOUT_MS, request_timeout_ms, "the request timeout");
  set(CURLOPT_ERRORBUFFER, error_, "the error buffer");
  set(CURLOPT_WRITEFUNCTION, discard_body, "the body handler");
  set(CURLOPT_XFERINFOFUNCTION, stop_when_aborted, "the progress handler");
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&aborted_), "the progress data");
  set(CURLOPT_NOPROGRESS, 0L, "progress calls");

  // VERIFYHOST takes 2 for a full name check, so the two settings are either 1 and 2 or both 0.
  const long verify = options_.accept_invalid_certs ? 0L : 1L;
  set(CURLOPT_SSL_VERIFYPEER, verify, "peer verification");
  set(CURLOPT_SSL_VERIFYHOST, verify * 2, "host verification");
  if (options_.trusted_ca_file) set(CURLOPT_CAINFO, options_.trusted_ca_file->c_str(), "the trusted authority");

  // An https address goes through the https proxy; the http one stands in when only it is given.
  const auto& proxy = options_.https_proxy ? options_.https_proxy : options_.http_proxy;
  if (proxy) set(CURLOPT_PROXY, proxy->c_str(), "the proxy");
  return s;
}

Answer Transport::post(const std::string& body) {
  // Checked before open(), so after abort() no handle is ever created.
  if (aborted_) return {Outcome::aborted, {}};
  if (Status s = open(); !s) return {Outcome::rejected, s.error().message};
  // Cleared so that answer_for can tell whether this request wrote its own message.
  error_[0] = '\0';
  // libcurl does not copy POSTFIELDS, so body must outlive easy_perform, which it does because it
  // is held for the whole call.
  CURLcode rc = lib_->easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  if (rc == CURLE_OK) rc = lib_->easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
  if (rc != CURLE_OK) return {Outcome::rejected, lib_->easy_strerror(rc)};
  return answer_for(lib_->easy_perform(curl_));
}

Answer Transport::answer_for(CURLcode rc) {
  // The flag is checked as well, so a request that failed for another reason after abort() counts
  // as aborted and is not retried.
  if (rc == CURLE_ABORTED_BY_CALLBACK || aborted_) return {Outcome::aborted, {}};
  if (rc != CURLE_OK) {
    // The error buffer's specific text is preferred to the generic description of the code.
    std::string detail = error_[0] != '\0' ? error_ : lib_->easy_strerror(rc);
    // For example, CURLE_COULDNT_CONNECT is retried, while a certificate failure is not in the
    // list and is rejected.
    bool transient = std::find(transient_failures.begin(), transient_failures.end(), rc) != transient_failures.end();
    return {transient ? Outcome::retry : Outcome::rejected, detail};
  }
  long status = 0;
  CURLcode info = lib_->easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  if (info != CURLE_OK) return {Outcome::rejected, lib_->easy_strerror(info)};
  return {outcome_for_status(status), "HTTP " + std::to_string(status)};
}

}  // namespace fw::crash

#include "framework/crash/transport.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "framework/base/panic.hpp"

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

void init_libcurl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) panic(std::string("crash report: libcurl cannot start: ") + curl_easy_strerror(rc));
  });
}

template <class T>
Status set_option(CURL* curl, CURLoption option, T value) {
  CURLcode rc = curl_easy_setopt(curl, option, value);
  if (rc != CURLE_OK) return error(curl_easy_strerror(rc));
  return {};
}

template <class T>
void require_option(CURL* curl, CURLoption option, T value, std::string_view what) {
  Status s = set_option(curl, option, value);
  if (!s) panic("crash report: cannot set " + std::string(what) + ": " + s.error().message);
}

curl_slist* append_header(curl_slist* list, const std::string& header) {
  curl_slist* grown = curl_slist_append(list, header.c_str());
  if (grown == nullptr) {
    curl_slist_free_all(list);
    panic("crash report: out of memory for request headers");
  }
  return grown;
}

// The answer's body carries nothing we act on.
size_t discard_body(char*, size_t size, size_t count, void*) noexcept { return size * count; }

int stop_when_aborted(void* aborted, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<const std::atomic<bool>*>(aborted)->load() ? 1 : 0;
}

Outcome outcome_for_status(long status) {
  if (status >= 200 && status < 300) return Outcome::sent;
  if (status == 429 || (status >= 500 && status < 600)) return Outcome::retry;
  return Outcome::rejected;
}

}  // namespace

Transport::Transport(const Dsn& dsn, const Options& options) {
  init_libcurl_once();
  curl_ = curl_easy_init();
  if (curl_ == nullptr) panic("crash report: libcurl cannot create a handle");
  try {
    configure(dsn, options);
  } catch (...) {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
    throw;
  }
}

Transport::~Transport() {
  curl_easy_cleanup(curl_);
  curl_slist_free_all(headers_);
}

void Transport::configure(const Dsn& dsn, const Options& options) {
  headers_ = append_header(headers_, "Content-Type: application/json");
  headers_ = append_header(headers_, "X-Selvarin-Auth: key=" + dsn.public_key + ", client=" +
                                         std::string(client_name) + "/" + std::string(client_version));
  headers_ = append_header(headers_, "Expect:");  // no 100-continue round trip for larger events

  const std::string url = dsn.events_url();
  require_option(curl_, CURLOPT_URL, url.c_str(), "the events address");
  require_option(curl_, CURLOPT_PROTOCOLS_STR, "https", "the allowed protocols");
  require_option(curl_, CURLOPT_HTTPHEADER, headers_, "the request headers");
  require_option(curl_, CURLOPT_USERAGENT, options.user_agent.c_str(), "the user agent");
  require_option(curl_, CURLOPT_POST, 1L, "the request method");
  require_option(curl_, CURLOPT_NOSIGNAL, 1L, "signal-free timeouts");
  require_option(curl_, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms, "the connect timeout");
  require_option(curl_, CURLOPT_TIMEOUT_MS, request_timeout_ms, "the request timeout");
  require_option(curl_, CURLOPT_ERRORBUFFER, error_, "the error buffer");
  require_option(curl_, CURLOPT_WRITEFUNCTION, discard_body, "the body handler");
  require_option(curl_, CURLOPT_XFERINFOFUNCTION, stop_when_aborted, "the progress handler");
  require_option(curl_, CURLOPT_XFERINFODATA, static_cast<void*>(&aborted_), "the progress data");
  require_option(curl_, CURLOPT_NOPROGRESS, 0L, "progress calls");

  const long verify = options.accept_invalid_certs ? 0L : 1L;
  require_option(curl_, CURLOPT_SSL_VERIFYPEER, verify, "peer verification");
  require_option(curl_, CURLOPT_SSL_VERIFYHOST, verify * 2, "host verification");
  if (options.trusted_ca_file)
    require_option(curl_, CURLOPT_CAINFO, options.trusted_ca_file->c_str(), "the trusted authority");

  // An https address goes through the https proxy; the http one stands in when only it is given.
  const auto& proxy = options.https_proxy ? options.https_proxy : options.http_proxy;
  if (proxy) require_option(curl_, CURLOPT_PROXY, proxy->c_str(), "the proxy");
}

Answer Transport::post(const std::string& body) {
  if (aborted_) return {Outcome::aborted, {}};
  error_[0] = '\0';
  Status s = set_option(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  if (s) s = set_option(curl_, CURLOPT_POSTFIELDS, body.c_str());
  if (!s) return {Outcome::rejected, s.error().message};
  return answer_for(curl_easy_perform(curl_));
}

Answer Transport::answer_for(CURLcode rc) {
  if (rc == CURLE_ABORTED_BY_CALLBACK || aborted_) return {Outcome::aborted, {}};
  if (rc != CURLE_OK) {
    std::string detail = error_[0] != '\0' ? error_ : curl_easy_strerror(rc);
    bool transient = std::find(transient_failures.begin(), transient_failures.end(), rc) != transient_failures.end();
    return {transient ? Outcome::retry : Outcome::rejected, detail};
  }
  long status = 0;
  CURLcode info = curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  if (info != CURLE_OK) return {Outcome::rejected, curl_easy_strerror(info)};
  return {outcome_for_status(status), "HTTP " + std::to_string(status)};
}

}  // namespace fw::crash

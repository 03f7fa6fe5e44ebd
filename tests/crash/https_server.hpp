#pragma once
// A loopback HTTPS endpoint for the crash-report and updater tests: it records every request and
// answers with scripted statuses or routed files, can hold its answers back, or can accept
// connections and never say a word.
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace crash_test {

// A self-signed certificate for 127.0.0.1, made once per test program in a temporary folder.
struct Certificate {
  std::string folder;
  std::string cert_file;
  std::string key_file;
};
const Certificate& certificate();

struct Request {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// What a routed target is answered with.
struct Response {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
};

class HttpsServer {
 public:
  enum class Mode { answer, silent };

  explicit HttpsServer(Mode mode = Mode::answer);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Statuses for the next answers, in order; 200 once they are used up.
  void script(std::vector<int> statuses);
  // Requests for `target` (path and query) get `response`, however often; the rest go by the script.
  void route(std::string target, Response response);
  // While held, requests are recorded but not answered.
  void hold_answers();
  void release_answers();
  bool wait_for_requests(std::size_t count, std::chrono::seconds timeout);
  std::vector<Request> requests();

 private:
  void accept_loop();
  void serve(int fd);
  bool answer(SSL* ssl, const Request& request);
  int next_status();

  Mode mode_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  SSL_CTX* ctx_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<int> statuses_;
  std::map<std::string, Response> routes_;
  std::vector<Request> requests_;
  std::vector<int> open_fds_;
  bool held_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace crash_test

/*
 * Runs a small HTTPS server on a loopback port for the crash tests. The constructor loads the
 * shared self-signed certificate into a TLS context, binds a port the system chooses and starts
 * one thread whose accept loop serves connections one after another. Each connection is read as a
 * series of HTTP/1.1 requests with Content-Length bodies, and each request is recorded, then
 * answered by its route or by the next scripted status. All state the test thread and server
 * thread share is guarded by mutex_, and changed_ is notified whenever a request is recorded,
 * answers are released or the server stops, so the destructor can wake every blocked wait before
 * joining.
 */
#include "tests/crash/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "framework/base/stdio.hpp"

namespace crash_test {
namespace {

// Throws with the name of the failed step, so a broken setup fails the test with a message instead
// of leaving a half-made server.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("test server: " + what + " failed");
}

Certificate make_certificate() {
  std::string pattern = (std::filesystem::temp_directory_path() / "crash-test-XXXXXX").string();
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  Certificate c{pattern, pattern + "/cert.pem", pattern + "/key.pem"};
  std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      c.key_file + " -out " + c.cert_file + " 2>/dev/null";
  check(std::system(command.c_str()) == 0, "openssl req");
  return c;
}

// Lives as a function-local static in certificate(), so the folder is made on first use and
// removed, with everything in it, when the program exits; a failed removal is ignored.
struct CertificateFolder {
  Certificate certificate = make_certificate();
  ~CertificateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(certificate.folder, ignored);
  }
};

// SSL_read returns zero or less when the peer closes or on an error; either way the caller stops
// reading that connection.
bool read_more(SSL* ssl, std::string& buffer) {
  char chunk[4096];
  int n = SSL_read(ssl, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// "POST /api/1/events HTTP/1.1" gives method "POST" and target "/api/1/events". Header lines lose
// their final carriage return, names are lower-cased and leading spaces of values are dropped.
// Lines without a colon are skipped, and a repeated name keeps its last value.
Request parse_head(const std::string& head) {
  Request r;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream(line) >> r.method >> r.target;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value_at = line.find_first_not_of(' ', colon + 1);
    r.headers[lower(line.substr(0, colon))] = value_at == std::string::npos ? "" : line.substr(value_at);
  }
  return r;
}

// buffer persists across calls on one connection, so bytes that belong to the next request stay in
// it. If the head ends at offset 100 with a length of 20, reading goes on until 124 bytes are
// buffered, and those are then erased. A request without Content-Length has an empty body.
std::optional<Request> read_request(SSL* ssl, std::string& buffer) {
  std::size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!read_more(ssl, buffer)) return std::nullopt;
  Request r = parse_head(buffer.substr(0, head_end));
  auto length_header = r.headers.find("content-length");
  std::size_t length = length_header == r.headers.end() ? 0 : std::stoul(length_header->second);
  std::size_t body_at = head_end + 4;
  while (buffer.size() < body_at + length)
    if (!read_more(ssl, buffer)) return std::nullopt;
  r.body = buffer.substr(body_at, length);
  buffer.erase(0, body_at + length);
  return r;
}

}  // namespace

// The static is initialised only once, even if servers are built on several threads.
const Certificate& certificate() {
  static CertificateFolder folder;
  return folder.certificate;
}

HttpsServer::HttpsServer(Mode mode) : mode_(mode) {
  // Writing to a client that has hung up must be an error, not the end of the test program.
  fw::ignore_sigpipe();
  ctx_ = SSL_CTX_new(TLS_server_method());
  check(ctx_ != nullptr, "SSL_CTX_new");
  check(SSL_CTX_use_certificate_chain_file(ctx_, certificate().cert_file.c_str()) == 1, "loading the certificate");
  check(SSL_CTX_use_PrivateKey_file(ctx_, certificate().key_file.c_str(), SSL_FILETYPE_PEM) == 1, "loading the key");

  // sin_port is left zero, so bind takes a free port, which getsockname reads back.
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(listen_fd_ >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(listen(listen_fd_, 16) == 0, "listen");
  socklen_t len = sizeof addr;
  check(getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0, "getsockname");
  port_ = ntohs(addr.sin_port);
  // The destructor writes to this eventfd to wake the accept loop out of poll.
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  check(stop_fd_ >= 0, "eventfd");
  // The thread is started last, once every field the loop reads is set.
  thread_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Wakes a connection that is blocked reading.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  std::uint64_t one = 1;
  // If the wake-up cannot be written, the thread may sleep in poll forever, so it is detached
  // rather than joined.
  if (write(stop_fd_, &one, sizeof one) == sizeof one) thread_.join();
  else thread_.detach();
  // After the join no other thread touches open_fds_. What remains are the connections of a silent
  // server or one accepted as stopping began.
  for (int fd : open_fds_) close(fd);
  close(stop_fd_);
  close(listen_fd_);
  SSL_CTX_free(ctx_);
}

void HttpsServer::script(std::vector<int> statuses) {
  std::lock_guard lock(mutex_);
  // Replaces whatever was left of an earlier script.
  statuses_.assign(statuses.begin(), statuses.end());
}

void HttpsServer::route(std::string target, Response response) {
  std::lock_guard lock(mutex_);
  routes_[std::move(target)] = std::move(response);
}

void HttpsServer::hold_answers() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void HttpsServer::release_answers() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

bool HttpsServer::wait_for_requests(std::size_t count, std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  // Returns true once at least count requests are recorded, or false if the timeout passes first.
  // Held requests count, since answer records a request before it waits.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::vector<Request> HttpsServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::accept_loop() {
  for (;;) {
    // Blocks until a connection arrives or the stop event is written. A signal interrupting poll
    // just restarts it; any other poll error ends the loop.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // The socket is recorded before stopping_ is checked, so a connection accepted during
      // shutdown is still closed by the destructor.
      open_fds_.push_back(fd);
      if (stopping_) return;
    }
    // A silent server keeps the socket open and unread, so the client's request sits unanswered
    // until the destructor closes it.
    if (mode_ == Mode::silent) continue;
    serve(fd);
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
    close(fd);
  }
}

void HttpsServer::serve(int fd) {
  SSL* ssl = SSL_new(ctx_);
  if (ssl == nullptr) return;
  // Requests on the connection are served in order until the client closes it, a read fails, or an
  // answer cannot be written or is cut off by stopping.
  if (SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    std::string buffer;
    while (auto request = read_request(ssl, buffer))
      if (!answer(ssl, *request)) break;
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

// Called from answer with mutex_ held.
int HttpsServer::next_status() {
  if (statuses_.empty()) return 200;
  int status = statuses_.front();
  statuses_.pop_front();
  return status;
}

bool HttpsServer::answer(SSL* ssl, const Request& request) {
  Response routed{.status = 0, .body = "{}", .headers = {{"Content-Type", "application/json"}}};
  {
    std::unique_lock lock(mutex_);
    // Recording and notifying before the held wait lets wait_for_requests see a request that has
    // not yet been answered.
    requests_.push_back(request);
    changed_.notify_all();
    // Stopping also ends the wait, so a held answer never keeps the destructor waiting; the
    // request then gets no answer.
    changed_.wait(lock, [this] { return !held_ || stopping_; });
    if (stopping_) return false;
    // A route must match the whole target exactly and leaves the script untouched. Otherwise the
    // default JSON "{}" body goes out with the next scripted status.
    if (auto it = routes_.find(request.target); it != routes_.end()) routed = it->second;
    else routed.status = next_status();
  }
  std::string response = "HTTP/1.1 " + std::to_string(routed.status) + " Scripted\r\n";
  for (const auto& [name, value] : routed.headers) response += name + ": " + value + "\r\n";
  response += "Content-Length: " + std::to_string(routed.body.size()) + "\r\n\r\n" + routed.body;
  // The response is written in pieces of at most 16384 bytes, each SSL_write taking part or all of
  // the rest, until everything is sent or a write fails.
  for (std::size_t at = 0; at < response.size();) {
    int n = SSL_write(ssl, response.data() + at, static_cast<int>(std::min<std::size_t>(response.size() - at, 1 << 14)));
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace crash_test

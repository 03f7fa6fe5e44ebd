// A run that fails, by an error or by an exception that is not a panic: one panic report on standard
// error, sent while the crash-report client is still bound, and exit code 101.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "tests/process/instance_fixture.hpp"

namespace process_test {
namespace {

const std::string kFailingBackend = SELVARIN_FAILING_BACKEND_PATH;

// Stands in for the HTTPS proxy that the crash-report client goes through: records the first line of
// each request and closes, so that nothing leaves the machine.
class RecordingProxy {
 public:
  RecordingProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RecordingProxy() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() {
    std::lock_guard g(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string head;
      char buffer[512];
      pollfd ready{c, POLLIN, 0};
      while (head.find("\r\n") == std::string::npos && ::poll(&ready, 1, 5000) == 1) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      ::close(c);
      std::lock_guard g(mutex_);
      requests_.push_back(head.substr(0, head.find("\r\n")));
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;  // the panic's message line
};

class RunFailure : public InstanceTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(RunFailure, IsReportedOnceAndSentBeforeTheClientGoes) {
  RecordingProxy proxy;
  Launch l = launch(kFailingBackend, GetParam().args, "failing");
  l.env["https_proxy"] = l.env["HTTPS_PROXY"] = proxy.address();
  Child child(l);
  auto status = child.wait_for(15s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(ended_with_code({*status, {}, {}}, 101));
  const auto err = read_lines(err_of("failing"));
  // Then the client may say what it could not send before it gave up.
  ASSERT_GE(err.size(), 2u) << read_file(err_of("failing"));
  EXPECT_TRUE(err[0].starts_with("thread 'main' panicked at ")) << err[0];
  EXPECT_EQ(err[1], GetParam().message);
  EXPECT_TRUE(eventually([&] { return !proxy.requests().empty(); }, 5s)) << "no crash report was sent";
  for (const auto& request : proxy.requests()) EXPECT_TRUE(request.starts_with("CONNECT ")) << request;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailure,
    testing::Values(FailureCase{"CannotStart", {"no-display"}, "error while running the application: cannot open the display"},
                    FailureCase{"ExceptionFromTheLoop", {"throws"}, "the window system went away"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace process_test

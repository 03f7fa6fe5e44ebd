#include "framework/base/stdio.hpp"

#include <csignal>
#include <cerrno>
#include <string>
#include <unistd.h>

namespace fw {

bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EPIPE || errno == EBADF;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {
void write_line(int fd, std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  write_all(fd, buf);
}
}  // namespace

void out_line(std::string_view line) { write_line(STDOUT_FILENO, line); }
void err_line(std::string_view line) { write_line(STDERR_FILENO, line); }

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace fw

/*
 * Writes whole lines to standard output and error through write_all, which retries after signal
 * interruptions and treats a closed reader or a missing descriptor as done.
 * open_missing_standard_streams and ignore_sigpipe prepare the process so that these writes reach
 * the intended descriptors and fail with an error code instead of a signal.
 */
#include "framework/base/stdio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace fw {

bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EPIPE || errno == EBADF;
    }
    // A short write leaves the rest in bytes for the next pass of the loop.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {
void write_line(int fd, std::string_view line) {
  // The newline is joined to the line first so that both go out in one write call whenever the
  // descriptor accepts the whole buffer.
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  write_all(fd, buf);
}
}  // namespace

void out_line(std::string_view line) { write_line(STDOUT_FILENO, line); }
void err_line(std::string_view line) { write_line(STDERR_FILENO, line); }

bool open_missing_standard_streams() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // A descriptor counts as closed only when fcntl fails with EBADF; any other failure leaves it
    // untouched.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since the ones below it are open by now.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) return false;
    if (null != fd) {
      const bool moved = ::dup2(null, fd) == fd;
      (void)::close(null);
      if (!moved) return false;
    }
  }
  return true;
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace fw

// Stands for a module that another account drops where the program's web processes might load
// it: once loaded, it leaves a mark in the file that its environment names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void leave_mark() {
  const char* mark = std::getenv("SELVARIN_E2E_PLANTED_MARK");
  if (!mark) return;
  const int fd = ::open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, "loaded\n", 7) != 7) {
    // Nothing to report to: a missing mark fails the test as it should.
  }
  (void)::close(fd);
}

}  // namespace

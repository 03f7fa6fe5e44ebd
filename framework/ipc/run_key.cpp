/*
 * Fills 16 bytes from getrandom and writes each as two lowercase hex digits, high nibble first, so
 * byte 0xA7 becomes "a7".
 */
#include "framework/ipc/run_key.hpp"

#include <sys/random.h>

#include <cerrno>

#include "framework/base/panic.hpp"

namespace fw::ipc {

std::string make_run_key() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // A short read loops for the rest of the bytes.
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      // An interrupted call is retried, and any other failure panics.
      if (errno == EINTR) continue;
      panic("the OS random source failed: errno " + std::to_string(errno));
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key.push_back(hex[b >> 4]);
    key.push_back(hex[b & 15]);
  }
  return key;
}

}  // namespace fw::ipc

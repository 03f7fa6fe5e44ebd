#pragma once
// Whole lines on standard output and standard error, each written with one call and never buffered:
// the streams are often a file or a pipe. A stream that is closed or absent is not an error.
#include <string_view>

namespace fw {

void out_line(std::string_view line);
void err_line(std::string_view line);

// Writes all bytes to fd; EPIPE and EBADF count as success. Returns false on any other error.
bool write_all(int fd, std::string_view bytes) noexcept;

// Ignores SIGPIPE so that writing to a closed pipe is an error code, not death.
void ignore_sigpipe();

}  // namespace fw

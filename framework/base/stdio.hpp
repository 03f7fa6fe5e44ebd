#pragma once
// Whole lines on standard output and standard error, each written with one call and never buffered:
// the streams are often a file or a pipe. A stream that is closed or absent is not an error.
#include <string_view>

namespace fw {

void out_line(std::string_view line);
void err_line(std::string_view line);

// Writes all bytes to fd; EPIPE and EBADF count as success. Returns false on any other error.
bool write_all(int fd, std::string_view bytes) noexcept;

// Opens /dev/null on whichever of descriptors 0 to 2 is closed, so that no file opened later
// becomes a standard stream and receives its lines. Call first thing in main. False when /dev/null
// cannot be opened.
bool open_missing_standard_streams() noexcept;

// Ignores SIGPIPE so that writing to a closed pipe is an error code, not death.
void ignore_sigpipe();

}  // namespace fw

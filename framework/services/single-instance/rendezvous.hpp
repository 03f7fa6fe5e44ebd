#pragma once
// Where the instances of one application meet: a lock file that only the running instance holds
// and a Unix-domain socket that it listens on, both in a folder that belongs to the user alone.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/base/result.hpp"

namespace fw::single_instance {

using Clock = std::chrono::steady_clock;

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

struct RendezvousPaths {
  std::string lock;    // <identifier>-sim
  std::string socket;  // <identifier>-siw
};

// $XDG_RUNTIME_DIR when it is a folder of ours that nobody else may enter, else a folder of mode
// 0700 named by the identifier in the user's cache folder.
Result<std::string> private_runtime_dir(std::string_view identifier);
Result<RendezvousPaths> rendezvous_paths(std::string_view dir, std::string_view identifier);

// The lock, held while the descriptor stays open; nullopt while another process holds it. The kernel
// drops it with its holder, so a crashed instance leaves nothing that blocks the next start.
Result<std::optional<Fd>> try_lock(const std::string& path);

// Replaces whatever a crashed instance left at `path`; call only while holding the lock.
Result<Fd> listen_at(const std::string& path);
Result<Fd> connect_to(const std::string& path);

// The effective user id of the process on the other end of a connected socket.
Result<uid_t> peer_uid(int socket);

// Both give up at the deadline; `wake`, when valid and readable, interrupts them.
Status send_all(int socket, std::string_view bytes, Clock::time_point deadline);
Result<std::string> read_exact(int socket, size_t count, Clock::time_point deadline, int wake = -1);
// One byte, or nullopt when the other end closed (or reset) the connection first.
Result<std::optional<char>> read_byte(int socket, Clock::time_point deadline);

}  // namespace fw::single_instance

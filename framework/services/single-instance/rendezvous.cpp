/*
 * Provides the system pieces the single-instance service meets through: a folder only this user
 * controls, the lock file and socket paths in it, an flock lock, listening and connecting on a
 * Unix-domain socket, the peer's user id, and sends and receives bounded by deadlines. The folder
 * is XDG_RUNTIME_DIR when that is an absolute path to a private folder of this user, else a folder
 * named by the identifier under the user's cache folder, created and checked here. Both sockets
 * made here are non-blocking and close-on-exec; calls that would block wait through poll until a
 * deadline, and read_exact can also be cut short by a wake descriptor. Fd owns one descriptor and
 * closes it on reset.
 */
#include "framework/services/single-instance/rendezvous.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "framework/base/user_folders.hpp"

namespace fw::single_instance {
namespace {

// errno is saved first, since building the message may change it.
Error os_error(std::string_view what, const std::string& subject = {}) {
  const int code = errno;
  std::string text(what);
  if (!subject.empty()) text += " " + subject;
  return error(text + ": " + std::system_category().message(code));
}

// A folder owned by the effective user with no group or other permission bits: mode 0700 passes,
// 0750 fails.
bool private_folder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// An unset, relative or non-private value is not used, and the caller falls back to the cache
// folder.
std::optional<std::string> usable_xdg_runtime_dir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || *dir != '/') return std::nullopt;
  struct stat st {};
  if (::stat(dir, &st) != 0 || !private_folder(st)) return std::nullopt;
  return std::string(dir);
}

// $XDG_CACHE_HOME, else the cache folder in the user's home: a place where only this user can
// create the rendezvous folder before us, unlike the shared temporary folder.
Result<std::string> user_cache_folder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return std::string(cache);
  FW_TRY(std::string home, home_folder());
  return home + "/.cache";
}

// Nobody but this user (or the system) may rename or replace what lies in it.
bool closed_to_others(const struct stat& st) {
  // Owner this user or root, and no group or other write bit: 0755 passes, a group-writable 0775
  // fails.
  return S_ISDIR(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & 022) == 0;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The last byte of sun_path stays zero from the value-initialised address, so the path is always
  // terminated.
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);  // length checked by rendezvous_paths
  return addr;
}

Result<Fd> unix_socket(int extra_flags) {
  // Close-on-exec keeps these sockets from passing to a program started with exec.
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extra_flags, 0));
  if (!s.valid()) return os_error("cannot create a socket");
  return s;
}

// Waits until `fd` is ready for `events`; the wake descriptor and the deadline end the wait early.
Status wait_until_ready(int fd, short events, Clock::time_point deadline, int wake) {
  for (;;) {
    // Rounded up so a fraction of a millisecond still waits 1 ms rather than being taken as timed
    // out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return error("timed out");
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot wait for the socket");
    }
    // The wake descriptor is checked first, so an interruption wins even when the socket is ready
    // too.
    if (wake >= 0 && fds[1].revents != 0) return error("interrupted");
    // An error or hang-up also sets revents; the caller's next send or receive then reports it.
    if (fds[0].revents != 0) return {};
  }
}

}  // namespace

// The self-check keeps a self-move from closing the descriptor it is about to keep.
Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

void Fd::reset() {
  // Linux releases the descriptor even when close reports an error, so there is nothing to retry.
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
}

Result<std::string> private_runtime_dir(std::string_view identifier) {
  if (auto xdg = usable_xdg_runtime_dir()) return *xdg;
  FW_TRY(std::string cache, user_cache_folder());
  FW_CHECK(create_private_folders(cache));
  struct stat parent {};
  if (::stat(cache.c_str(), &parent) != 0) return os_error("cannot inspect the folder", cache);
  if (!closed_to_others(parent)) return error(ErrorKind::NotAllowed, "the folder " + cache + " is open to other users");
  const std::string dir = cache + "/" + std::string(identifier);
  // An existing folder is accepted here and checked by the lstat below, which does not follow a
  // symbolic link, so a link in its place fails the folder test.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error("cannot create the folder", dir);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return os_error("cannot inspect the folder", dir);
  if (!private_folder(st))
    return error(ErrorKind::NotAllowed, "the folder " + dir + " is not a folder of this user's alone");
  return dir;
}

// The identifier becomes part of a file name, hence no empty value and no '/'. The socket path
// needs room for its terminating zero byte, hence the refusal at a size equal to sun_path.
Result<RendezvousPaths> rendezvous_paths(std::string_view dir, std::string_view identifier) {
  if (identifier.empty() || identifier.find('/') != std::string_view::npos)
    return error("the identifier \"" + std::string(identifier) + "\" cannot name a file");
  const std::string base = std::string(dir) + "/" + std::string(identifier);
  RendezvousPaths paths{.lock = base + "-sim", .socket = base + "-siw"};
  if (paths.socket.size() >= sizeof(sockaddr_un{}.sun_path))
    return error("the socket path " + paths.socket + " is too long for a Unix-domain socket");
  return paths;
}

Result<std::optional<Fd>> try_lock(const std::string& path) {
  // O_NOFOLLOW makes the open fail if a symbolic link lies at the lock path.
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return os_error("cannot open the lock file", path);
  for (;;) {
    // A lock held elsewhere is an empty optional rather than an error; the lock lasts as long as
    // the returned descriptor stays open.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<Fd>(std::move(fd));
    if (errno == EWOULDBLOCK) return std::optional<Fd>();
    if (errno != EINTR) return os_error("cannot lock", path);
  }
}

Result<Fd> listen_at(const std::string& path) {
  // Any file left at the path is removed first, since bind refuses a path that exists.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error("cannot remove the old socket", path);
  FW_TRY(Fd s, unix_socket(SOCK_NONBLOCK));
  const sockaddr_un addr = socket_address(path);
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return os_error("cannot bind the socket", path);
  // The socket file is narrowed to this user as soon as it exists, before any connection is taken.
  if (::chmod(path.c_str(), 0600) != 0) return os_error("cannot restrict the socket", path);
  if (::listen(s.get(), SOMAXCONN) != 0) return os_error("cannot listen on the socket", path);
  return s;
}

Result<Fd> connect_to(const std::string& path) {
  // Non-blocking, so that a full backlog is an error to retry rather than a wait without end.
  FW_TRY(Fd s, unix_socket(SOCK_NONBLOCK));
  const sockaddr_un addr = socket_address(path);
  for (;;) {
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return s;
    if (errno != EINTR) return os_error("cannot connect to", path);
  }
}

// SO_PEERCRED gives the credentials of the process at the other end; a reply of the wrong size is
// treated as a failure.
Result<uid_t> peer_uid(int socket) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
    return os_error("cannot read the peer's credentials");
  return cred.uid;
}

// Sends may take only part of the bytes; the rest is retried, waiting for room only when the
// socket would block, with no wake descriptor.
Status send_all(int socket, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return os_error("cannot send");
    FW_CHECK(wait_until_ready(socket, POLLOUT, deadline, -1));
  }
  return {};
}

// Exactly `count` bytes or an error; a close before then reports how many had arrived.
Result<std::string> read_exact(int socket, size_t count, Clock::time_point deadline, int wake) {
  std::string out(count, '\0');
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::recv(socket, out.data() + got, count - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0)
      return error("the connection closed after " + std::to_string(got) + " of " + std::to_string(count) + " bytes");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return os_error("cannot receive");
    FW_CHECK(wait_until_ready(socket, POLLIN, deadline, wake));
  }
  return out;
}

Result<std::optional<char>> read_byte(int socket, Clock::time_point deadline) {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::recv(socket, &byte, 1, 0);
    if (n == 1) return std::optional<char>(byte);
    // An orderly close and a reset both come back as an empty optional, so callers can tell
    // "closed" from a failed receive.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return std::optional<char>();
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return os_error("cannot receive");
    FW_CHECK(wait_until_ready(socket, POLLIN, deadline, -1));
  }
}

}  // namespace fw::single_instance

#include "framework/base/sole_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "framework/base/user_folders.hpp"

namespace fw {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Linux releases the descriptor even when close reports an error: nothing to retry.
  ~Fd() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Error os_error(const std::string& what) { return error(what + ": " + std::system_category().message(errno)); }

// Only its owner (or the system) can rename or replace what the folder holds: it is closed to
// others' writes, or sticky, which leaves each entry to its own owner.
bool guards_its_entries(const struct stat& st) { return (st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0; }
bool ours_or_the_systems(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }
bool ours_alone(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0; }

Status check_on_path(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error("cannot inspect " + path);
  if (!ours_or_the_systems(st)) return error(path + " belongs to another account");
  if (!guards_its_entries(st)) return error(path + " lets other accounts replace what it holds");
  return {};
}

// The base, reached from the root one folder at a time without following a link, each folder on
// the way checked on the descriptor that was opened: what is checked is what is used.
Result<std::pair<Fd, std::string>> open_trusted_base(const std::string& base) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(base.c_str(), nullptr), &std::free);
  if (!real) return os_error("cannot resolve " + base);
  const std::string path = real.get();
  Fd dir(::open("/", kFolderFlags));
  if (!dir.valid()) return os_error("cannot open /");
  if (auto s = check_on_path(dir.get(), "/"); !s) return s.error();
  for (size_t start = 1; start < path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    const std::string so_far = path.substr(0, end);
    Fd next(::openat(dir.get(), name.c_str(), kFolderFlags));
    if (!next.valid()) return os_error("cannot open " + so_far);
    if (auto s = check_on_path(next.get(), so_far); !s) return s.error();
    dir = std::move(next);
    start = end + 1;
  }
  return std::pair{std::move(dir), path};
}

// A folder of this user's alone inside `parent`, made when missing; a link, a file or a folder that
// others can enter or another account owns is refused.
Result<Fd> private_folder(int parent, const std::string& name, const std::string& path) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return os_error("cannot create " + path);
  Fd dir(::openat(parent, name.c_str(), kFolderFlags));
  if (!dir.valid()) return os_error("cannot open " + path);
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return os_error("cannot inspect " + path);
  if (!ours_alone(st)) return error(path + " is not this user's alone");
  return dir;
}

// The names in a folder, "." and ".." left out.
Result<std::vector<std::string>> entries(int dir_fd, const std::string& path) {
  // The stream takes a descriptor of its own; the offset it moves is not used otherwise.
  const int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return os_error("cannot list " + path);
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    (void)::close(copy);
    return os_error("cannot list " + path);
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int read_error = errno;
  (void)::closedir(dir);
  if (read_error != 0) {
    errno = read_error;
    return os_error("cannot list " + path);
  }
  return names;
}

bool is_folder_entry(int dir_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

Status remove_entry(int dir_fd, const std::string& name, const std::string& path) {
  const int flags = is_folder_entry(dir_fd, name) ? AT_REMOVEDIR : 0;
  if (::unlinkat(dir_fd, name.c_str(), flags) != 0 && errno != ENOENT) return os_error("cannot remove " + path + "/" + name);
  return {};
}

// An earlier version's folder: what lies directly in it, then the folder once empty. A link is
// removed itself and never followed. Whatever fails is left for the next start.
void remove_version(int group_fd, const std::string& name) {
  if (is_folder_entry(group_fd, name)) {
    Fd version(::openat(group_fd, name.c_str(), kFolderFlags));
    if (version.valid())
      if (auto names = entries(version.get(), name))
        for (const std::string& entry : *names) (void)::unlinkat(version.get(), entry.c_str(), 0);
  }
  (void)::unlinkat(group_fd, name.c_str(), is_folder_entry(group_fd, name) ? AT_REMOVEDIR : 0);
}

void remove_other_versions(int group_fd, const std::string& keep, const std::string& path) {
  auto names = entries(group_fd, path);
  if (!names) return;
  for (const std::string& name : *names)
    if (name != keep) remove_version(group_fd, name);
}

// Everything in the version folder but a regular file named `keep`.
Status clear_version(int version_fd, const std::string& keep, const std::string& path) {
  auto names = entries(version_fd, path);
  if (!names) return names.error();
  for (const std::string& name : *names) {
    struct stat st {};
    if (name == keep && ::fstatat(version_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      continue;
    if (auto s = remove_entry(version_fd, name, path); !s) return s;
  }
  return {};
}

// Never blocks: a FIFO or a device in the file's place opens at once and is no regular file.
bool holds_exactly(int version_fd, const SoleFile& file) {
  Fd fd(::openat(version_fd, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0 ||
      st.st_size != static_cast<off_t>(file.bytes.size()))
    return false;
  std::string held(file.bytes.size() + 1, '\0');
  size_t got = 0;
  while (got < held.size()) {
    const ssize_t n = ::read(fd.get(), held.data() + got, held.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == file.bytes.size() && std::string_view(held.data(), got) == file.bytes;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error("cannot write");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Written beside and renamed over: a reader meanwhile finds a whole file or none.
Status write_file(int version_fd, const SoleFile& file, const std::string& path) {
  const std::string temporary = "." + file.name + ".new";
  Fd fd(::openat(version_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return os_error("cannot create " + path + "/" + temporary);
  Status written = write_all(fd.get(), file.bytes);
  // A write the file system defers can still fail here.
  if (::close(fd.release()) != 0 && written) written = os_error("cannot write " + path + "/" + temporary);
  if (written && ::renameat(version_fd, temporary.c_str(), version_fd, file.name.c_str()) != 0)
    written = os_error("cannot put " + path + "/" + file.name + " in place");
  if (!written) (void)::unlinkat(version_fd, temporary.c_str(), 0);
  return written;
}

Result<std::string> place_in(const std::string& base, const SoleFile& file) {
  if (base.empty() || base.front() != '/') return error("not an absolute folder: " + base);
  if (auto made = create_private_folders(base); !made) return made.error();
  auto opened = open_trusted_base(base);
  if (!opened) return opened.error();
  auto& [base_fd, real_base] = *opened;
  const std::string group_path = real_base + "/" + file.group;
  auto group = private_folder(base_fd.get(), file.group, group_path);
  if (!group) return group.error();
  remove_other_versions(group->get(), file.version, group_path);
  const std::string version_path = group_path + "/" + file.version;
  auto version = private_folder(group->get(), file.version, version_path);
  if (!version) return version.error();
  if (auto s = clear_version(version->get(), file.name, version_path); !s) return s.error();
  if (!holds_exactly(version->get(), file))
    if (auto s = write_file(version->get(), file, version_path); !s) return s.error();
  return version_path;
}

}  // namespace

Result<PlacedSoleFile> place_sole_file(const std::vector<std::string>& bases, const SoleFile& file) {
  for (const std::string* name : {&file.group, &file.version, &file.name})
    if (name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos)
      return error("\"" + *name + "\" cannot name a file in a folder");
  PlacedSoleFile placed;
  for (const std::string& base : bases) {
    auto folder = place_in(base, file);
    if (folder) {
      placed.folder = std::move(folder).value();
      return placed;
    }
    placed.passed_over.push_back(folder.error().message);
  }
  std::string reasons;
  for (const std::string& reason : placed.passed_over) reasons += (reasons.empty() ? "" : "; ") + reason;
  return error("no folder can hold " + file.name + ": " + (reasons.empty() ? "none given" : reasons));
}

}  // namespace fw

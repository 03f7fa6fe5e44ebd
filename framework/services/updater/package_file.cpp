#include "framework/services/updater/package_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "framework/base/executable.hpp"
#include "framework/base/stdio.hpp"

namespace fw::updater {
namespace {

Error system_error(const std::string& what) { return error(what + ": " + std::strerror(errno)); }

// Closes and removes a file being written beside the target unless it was renamed into place.
struct StagedFile {
  std::string path;
  int fd = -1;
  bool placed = false;
  ~StagedFile() {
    if (fd >= 0) ::close(fd);
    if (!placed && !path.empty()) ::unlink(path.c_str());
  }
};

Status copy_checked(int from, int to, const Digest& expected) {
  std::vector<char> chunk(1 << 16);
  for (off_t at = 0;;) {
    ssize_t n = ::pread(from, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error("cannot read the downloaded package");
    if (n == 0) break;
    if (!write_all(to, std::string_view(chunk.data(), static_cast<std::size_t>(n))))
      return system_error("cannot write the new program file");
    at += n;
  }
  // What was copied is read back, so the file that is put in place is the one that was verified.
  FW_TRY(Digest copied, file_digest(to));
  if (copied != expected) return error("the downloaded package changed after it was verified");
  return {};
}

}  // namespace

Result<std::unique_ptr<PackageFile>> PackageFile::create(const std::filesystem::path& parent) {
  std::string pattern = (parent / "selvarin-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return system_error("cannot create a folder for the download");
  std::filesystem::path folder = pattern;
  int fd = ::open((folder / "package").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    Error e = system_error("cannot create the download file");
    ::rmdir(folder.c_str());
    return e;
  }
  return std::unique_ptr<PackageFile>(new PackageFile(std::move(folder), fd));
}

PackageFile::~PackageFile() {
  ::close(fd_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Status PackageFile::append(std::string_view bytes) {
  if (!write_all(fd_, bytes)) return system_error("cannot write the download file");
  return {};
}

Status install_package(const PackageFile& package, const Digest& digest, const std::filesystem::path& target) {
  struct stat current{};
  const mode_t mode = ::stat(target.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
  // Appended piece by piece: GCC reads `"." + name` as a copy that may overlap itself.
  std::string staged_name = ".";
  staged_name += target.filename().string();
  staged_name += ".update-XXXXXX";
  StagedFile staged{(target.parent_path() / staged_name).string()};
  staged.fd = ::mkostemp(staged.path.data(), O_CLOEXEC);
  if (staged.fd < 0) {
    staged.path.clear();
    return system_error("cannot create the new program file beside " + target.filename().string());
  }
  FW_CHECK(copy_checked(package.fd(), staged.fd, digest));
  // A signed file that this machine cannot run would leave no program to start, nor to update again.
  if (Status s = check_program(staged.fd); !s) return error("the package " + s.error().message);
  if (::fchmod(staged.fd, mode) != 0) return system_error("cannot set the new program file's permissions");
  if (::fsync(staged.fd) != 0) return system_error("cannot write the new program file to disk");
  if (::rename(staged.path.c_str(), target.c_str()) != 0) return system_error("cannot put the new program file in place");
  staged.placed = true;
  // The rename itself reaches the disk with the folder.
  int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return {};
}

}  // namespace fw::updater

/*
 * Decides whether a file is a program the kernel here would run, reading it as execve does.
 * read_program looks at the first bytes: a "#!" line yields its interpreter path, and ELF magic
 * sends the file through ElfReader, which checks class, byte order, machine, type and version
 * against the running program, requires a loadable segment and reads PT_INTERP. check_program and
 * check_program_file open and stat the file; check_open_file then follows any interpreter through
 * check_interpreter, which requires a regular, executable ELF file and refuses a script. The
 * running program's path and identity are read once and cached.
 */
#include "framework/base/executable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace fw {
namespace {

// Resolves the /proc/self/exe link to the running program's file.
Result<std::string> read_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return error("cannot find the running program's file: " + ec.message());
  return path.string();
}

// ELF constants (the system's elf.h is not needed for a reader of this size).
constexpr std::string_view kElfMagic = "\x7f" "ELF";
constexpr uint8_t kClass32 = 1, kClass64 = 2;
constexpr uint8_t kLittleEndian = 1, kBigEndian = 2;
constexpr uint16_t kTypeExec = 2, kTypeDyn = 3;
constexpr uint32_t kSegmentLoad = 1, kSegmentInterp = 3;
// The kernel reads at most this much of a script's first line, and at most this much of PT_INTERP.
constexpr std::size_t kScriptLineMax = 256;
constexpr uint64_t kInterpMax = 4096;

// Paths from a file's bytes go into one-line messages: anything but printable ASCII is escaped.
std::string printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // A backslash is escaped too, so every "\x" in the output is an escape: byte 0x0a becomes
    // "\x0a"; the buffer holds those four characters and the NUL.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

// The fields of an ELF header and program header that decide whether the kernel runs a file.
struct Layout {
  bool is64;
  bool big_endian;
  std::size_t header_size, phentsize;
  // Offsets inside the header, then inside a program header.
  std::size_t phoff_at, phentsize_at, phnum_at;
  std::size_t p_offset_at, p_filesz_at;
};

// Per class: header size, program header entry size, offsets of e_phoff, e_phentsize and e_phnum,
// then of p_offset and p_filesz; big_endian is set later from the file.
constexpr Layout kLayout32{false, false, 52, 32, 28, 42, 44, 4, 16};
constexpr Layout kLayout64{true, false, 64, 56, 32, 54, 56, 8, 32};

// Builds the value most significant byte first, taking bytes from the low end backwards when
// little-endian: bytes 02 00 with width 2 give 2. The caller keeps at + width inside bytes.
uint64_t read_number(std::string_view bytes, std::size_t at, std::size_t width, bool big_endian) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[big_endian ? at + i : at + width - 1 - i]);
    value = (value << 8) | byte;
  }
  return value;
}

class ElfReader {
 public:
  ElfReader(const ReadAt& read, const ElfIdentity& machine, std::string_view platform)
      : read_(read), machine_(machine), not_for_here_("is not a program for " + std::string(platform)) {}

  // start must already begin with the ELF magic; class and byte order are read from it first,
  // because they pick the layout whose header size is read next.
  Result<ProgramFile> read(std::string_view start) {
    if (start.size() < 16) return refuse("its ELF header is cut short");
    const auto elf_class = static_cast<uint8_t>(start[4]);
    const auto byte_order = static_cast<uint8_t>(start[5]);
    if (elf_class != kClass32 && elf_class != kClass64) return refuse("its ELF class is unknown");
    if (byte_order != kLittleEndian && byte_order != kBigEndian) return refuse("its ELF byte order is unknown");
    layout_ = elf_class == kClass64 ? kLayout64 : kLayout32;
    layout_.big_endian = byte_order == kBigEndian;
    if (elf_class != machine_.elf_class)
      return refuse(std::string("it is a ") + (elf_class == kClass64 ? "64" : "32") + "-bit ELF file");
    if (byte_order != machine_.byte_order)
      return refuse(std::string("it is a ") + (layout_.big_endian ? "big" : "little") + "-endian ELF file");

    // The whole header is read again from offset 0 at the layout's size; a shorter file is
    // refused.
    auto header = read_exactly(0, layout_.header_size, "its ELF header is cut short");
    if (!header) return header.error();
    const auto type = static_cast<uint16_t>(number(*header, 16, 2));
    const auto machine = static_cast<uint16_t>(number(*header, 18, 2));
    if (machine != machine_.machine) return refuse("it is an ELF file for machine " + std::to_string(machine));
    if (type != kTypeExec && type != kTypeDyn)
      return refuse("it is an ELF file of type " + std::to_string(type) + ", not a program");
    // The identity version byte and the four-byte version field must both be 1.
    if (static_cast<uint8_t>(start[6]) != 1 || number(*header, 20, 4) != 1) return refuse("its ELF version is unknown");
    return read_segments(*header);
  }

 private:
  Error refuse(const std::string& why) const { return error(not_for_here_ + ": " + why); }

  uint64_t number(std::string_view bytes, std::size_t at, std::size_t width) const {
    return read_number(bytes, at, width, layout_.big_endian);
  }
  uint64_t address(std::string_view bytes, std::size_t at) const { return number(bytes, at, layout_.is64 ? 8 : 4); }

  // Read errors pass through as they are; a short read becomes a refusal with the given reason.
  Result<std::string> read_exactly(uint64_t offset, std::size_t size, const char* cut_short) const {
    auto bytes = read_(offset, size);
    if (!bytes) return bytes.error();
    if (bytes->size() != size) return refuse(cut_short);
    return bytes;
  }

  Result<ProgramFile> read_segments(std::string_view header) const {
    const uint64_t phoff = address(header, layout_.phoff_at);
    const uint64_t phentsize = number(header, layout_.phentsize_at, 2);
    const uint64_t phnum = number(header, layout_.phnum_at, 2);
    // Both counts fit in 16 bits, so the product cannot overflow; kMaxProgramRead caps the table
    // read.
    if (phentsize != layout_.phentsize || phnum == 0 || phnum * phentsize > kMaxProgramRead)
      return refuse("its program headers are malformed");
    auto table = read_exactly(phoff, static_cast<std::size_t>(phnum * phentsize), "its program headers are cut short");
    if (!table) return table.error();

    bool loads = false;
    std::optional<std::string_view> interp;
    // Every entry is scanned: any load segment is enough, and the first interpreter entry is kept.
    for (uint64_t i = 0; i < phnum; ++i) {
      const std::string_view entry = std::string_view(*table).substr(i * phentsize, phentsize);
      const auto type = static_cast<uint32_t>(number(entry, 0, 4));
      loads = loads || type == kSegmentLoad;
      if (type == kSegmentInterp && !interp) interp = entry;  // the kernel takes the first
    }
    if (!loads) return refuse("it has nothing to load");
    ProgramFile program{ProgramKind::Elf, std::nullopt};
    if (interp) {
      auto path = read_interpreter(*interp);
      if (!path) return path.error();
      program.interpreter = std::move(*path);
    }
    return program;
  }

  Result<std::string> read_interpreter(std::string_view segment) const {
    // The size counts the closing NUL, so a one-byte path needs at least 2.
    const uint64_t size = address(segment, layout_.p_filesz_at);
    if (size < 2 || size > kInterpMax) return refuse("its interpreter's name is malformed");
    auto bytes = read_exactly(address(segment, layout_.p_offset_at), static_cast<std::size_t>(size),
                              "its interpreter's name is cut short");
    if (!bytes) return bytes.error();
    // The last byte must be NUL; the path still ends at the first NUL, so "/a\0b\0" gives "/a".
    if (bytes->back() != '\0') return refuse("its interpreter's name is malformed");
    std::string path = bytes->substr(0, bytes->find('\0'));  // the kernel stops at the first NUL
    if (!path.starts_with('/')) return error("names the interpreter \"" + printable(path) + "\", which is not an absolute path");
    return path;
  }

  const ReadAt& read_;
  ElfIdentity machine_;
  std::string not_for_here_;
  Layout layout_ = kLayout64;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// "#!" INTERPRETER [ARGUMENT], within the kernel's limit for that line.
Result<ProgramFile> read_script(std::string_view start) {
  // The newline must fall inside the first kScriptLineMax bytes; a line with no newline in them,
  // such as one of 300 bytes, is refused.
  const std::size_t end = start.find('\n');
  if (end == std::string_view::npos || end >= kScriptLineMax)
    return error("is a script whose first line is longer than " + std::to_string(kScriptLineMax - 1) + " bytes");
  // Skips "#!" and leading blanks; the name ends at a blank, tab, NUL or line end, and any
  // argument after it is not read.
  std::string_view line = start.substr(2, end - 2);
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  std::size_t name_end = 0;
  while (name_end < line.size() && !is_blank(line[name_end]) && line[name_end] != '\0') ++name_end;
  const std::string_view name = line.substr(0, name_end);
  if (name.empty()) return error("is a script that names no interpreter");
  if (!name.starts_with('/'))
    return error("names the interpreter \"" + printable(name) + "\", which is not an absolute path");
  return ProgramFile{ProgramKind::Script, std::string(name)};
}

Result<std::string> pread_some(int fd, uint64_t offset, std::size_t size) {
  // Nothing lies beyond what a file offset can reach.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - size) return std::string();
  std::string bytes(size, '\0');
  std::size_t got = 0;
  // Partial reads are joined and EINTR retried; end of file stops the loop, so the result may be
  // shorter than asked.
  while (got < size) {
    ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(std::string("cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Captures fd by value; the descriptor must stay open while the ReadAt is in use.
ReadAt reader_of(int fd) {
  return [fd](uint64_t offset, std::size_t size) { return pread_some(fd, offset, size); };
}

// Twenty bytes reach the end of the two-byte machine field at offset 18; class, byte order and
// machine are taken from them.
Result<ElfIdentity> read_running_identity() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error(std::string("cannot read the running program's file: ") + std::strerror(errno));
  auto header = pread_some(fd, 0, 20);
  ::close(fd);
  if (!header) return error("the running program's file " + header.error().message);
  if (header->size() < 20 || !header->starts_with(kElfMagic)) return error("the running program's file is no ELF file");
  const bool big_endian = (*header)[5] == kBigEndian;
  return ElfIdentity{static_cast<uint8_t>((*header)[4]), static_cast<uint8_t>((*header)[5]),
                     static_cast<uint16_t>(read_number(*header, 18, 2, big_endian))};
}

enum class Need : uint8_t { AnyProgram, ElfOnly };

// Declared ahead because check_open_file and check_interpreter call each other.
Status check_open_file(int fd, Need need);

// The descriptor is checked with fstat, but permission to run is checked by path with access.
Status check_runnable_interpreter(int fd, const std::string& path) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return error(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return error("is not a regular file");
  if (::access(path.c_str(), X_OK) != 0) return error(std::string("may not be run: ") + std::strerror(errno));
  // ElfOnly refuses an interpreter that is itself a script; an interpreter that names its own is
  // checked in turn.
  return check_open_file(fd, Need::ElfOnly);
}

// The kernel opens an interpreter to run it: it must be there, runnable, and an ELF program here.
Status check_interpreter(const std::string& path) {
  // Each message goes on from the interpreter's escaped name.
  const std::string named = "names the interpreter " + printable(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int failure = errno;
    if (failure == ENOENT || failure == ENOTDIR) return error(named + ", which does not exist");
    return error(named + ", which cannot be read: " + std::strerror(failure));
  }
  Status s = check_runnable_interpreter(fd, path);
  ::close(fd);
  if (!s) return error(named + ", which " + s.error().message);
  return {};
}

// A file that does not match the running program's identity is refused before any interpreter is
// looked at.
Status check_open_file(int fd, Need need) {
  auto identity = running_identity();
  if (!identity) return error("cannot be compared with this program: " + identity.error().message);
  const ReadAt read = reader_of(fd);
  auto program = read_program(read, *identity, program_platform());
  if (!program) return program.error();
  if (need == Need::ElfOnly && program->kind == ProgramKind::Script) return error("is itself a script");
  if (program->interpreter) return check_interpreter(*program->interpreter);
  return {};
}

}  // namespace

// Resolved once; later calls return the same path or the same error.
Result<std::string> executable_path() {
  static const Result<std::string> path = read_executable_path();
  return path;
}

std::string program_platform() { return std::string(program_target) + "-" + std::string(program_arch); }

// Read once, so every check compares against the same identity.
Result<ElfIdentity> running_identity() {
  static const Result<ElfIdentity> identity = read_running_identity();
  return identity;
}

// Up to kScriptLineMax bytes from offset 0; a shorter file is fine here, as read_script and
// ElfReader check lengths themselves.
Result<ProgramFile> read_program(const ReadAt& read, const ElfIdentity& machine, std::string_view platform) {
  auto start = read(0, kScriptLineMax);
  if (!start) return start.error();
  if (start->starts_with("#!")) return read_script(*start);
  if (!start->starts_with(kElfMagic)) return error("is not a program for " + std::string(platform));
  return ElfReader(read, machine, platform).read(*start);
}

// A folder gets its own message before the general regular-file check.
Status check_program(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return error(std::string("cannot be read: ") + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return error("is a folder");
  if (!S_ISREG(info.st_mode)) return error("is not a regular file");
  return check_open_file(fd, Need::AnyProgram);
}

// Only ENOENT reads as "does not exist"; every other open failure gives its system message.
Status check_program_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return error("does not exist");
    return error(std::string("cannot be read: ") + std::strerror(errno));
  }
  Status s = check_program(fd);
  ::close(fd);
  return s;
}

}  // namespace fw

#pragma once
// The running program's file, and whether a file can run as a program on this machine.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

// The path of the running program's file, read once: after an update has renamed a new file into
// its place, the kernel's link for this process names the old, deleted file, while a restart and
// the next update must use the path.
Result<std::string> executable_path();

// The platform this program is built for, as release manifests and messages name it.
inline constexpr std::string_view program_target = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view program_arch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view program_arch = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view program_arch = "i686";
#elif defined(__arm__)
inline constexpr std::string_view program_arch = "armv7";
#else
#error "unknown processor architecture"
#endif
std::string program_platform();  // "linux-x86_64"

// What an ELF file says it runs on: its class (32 or 64 bits), byte order and machine.
struct ElfIdentity {
  uint8_t elf_class = 0;   // EI_CLASS
  uint8_t byte_order = 0;  // EI_DATA
  uint16_t machine = 0;    // e_machine
  bool operator==(const ElfIdentity&) const = default;
};

// The identity of the running program, read from its own header once.
Result<ElfIdentity> running_identity();

// Up to `size` bytes of a file from `offset`; fewer where the file ends. An error when reading fails.
using ReadAt = std::function<Result<std::string>(uint64_t offset, std::size_t size)>;

// The largest read that read_program asks for.
inline constexpr std::size_t kMaxProgramRead = std::size_t{1} << 16;

enum class ProgramKind : uint8_t { Elf, Script };

struct ProgramFile {
  ProgramKind kind = ProgramKind::Elf;
  std::optional<std::string> interpreter;  // absolute; an ELF file's PT_INTERP, a script's "#!" line
};

// A pure reader of a file's header bytes, safe on any input. Accepts an ELF program (an executable
// or position-independent file with something to load) of the identity `machine`, or a "#!" script
// that names an absolute interpreter. A refusal's message says what the file is, as a predicate of
// the file ("is not a program for linux-x86_64: ..."), on one line of printable ASCII; `platform`
// names the machine in it.
Result<ProgramFile> read_program(const ReadAt& read, const ElfIdentity& machine, std::string_view platform);

// Whether the open file can be run as a program here: read_program against the running program's
// identity, and the interpreter it names must exist and itself be an ELF program for this machine
// (the kernel runs a script's interpreter, but not one script through another here). Refusals as
// read_program's.
Status check_program(int fd);
// The same for a file by its path, which must be a regular file.
Status check_program_file(const std::filesystem::path& path);

}  // namespace fw

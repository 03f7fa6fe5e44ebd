// The reader of a program file's header bytes. Input: the file. Besides never crashing, it asks for
// bounded reads only, accepts nothing that the kernel would not read the same way, and refuses in
// one line of printable text.
#include <string>

#include "framework/base/executable.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

constexpr fw::ElfIdentity kMachine{2, 1, 62};  // 64-bit little-endian x86-64

bool printable(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7f) return false;
  return !text.empty();
}

uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file = fuzz::as_text(data, size);
  fw::ReadAt read = [&](uint64_t offset, std::size_t length) -> fw::Result<std::string> {
    FUZZ_CHECK(length <= fw::kMaxProgramRead);
    if (offset >= file.size()) return std::string();
    return std::string(file.substr(offset, length));
  };
  auto program = fw::read_program(read, kMachine, "linux-x86_64");
  if (!program) {
    FUZZ_CHECK(printable(program.error().message));
    return 0;
  }
  if (program->kind == fw::ProgramKind::Script) {
    FUZZ_CHECK(file.starts_with("#!"));
    FUZZ_CHECK(program->interpreter && program->interpreter->starts_with('/'));
    // The interpreter is the first word of the first line.
    const std::string_view line = file.substr(0, file.find('\n'));
    FUZZ_CHECK(line.find(*program->interpreter) != std::string_view::npos);
    FUZZ_CHECK(program->interpreter->find_first_of(" \t\n") == std::string::npos);
    return 0;
  }
  FUZZ_CHECK(file.size() >= 64 && file.starts_with("\x7f" "ELF"));
  FUZZ_CHECK(file[4] == 2 && file[5] == 1 && le16(file, 18) == 62);
  const uint16_t type = le16(file, 16);
  FUZZ_CHECK(type == 2 || type == 3);
  if (program->interpreter) {
    // What the kernel opens: a name from the file, followed there by its NUL.
    FUZZ_CHECK(program->interpreter->starts_with('/'));
    FUZZ_CHECK(program->interpreter->find('\0') == std::string::npos);
    FUZZ_CHECK(file.find(*program->interpreter + '\0') != std::string_view::npos);
  }
  return 0;
}

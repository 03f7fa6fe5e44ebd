// Whether a file can run as a program here: on files (this machine's program and spoilt copies of it,
// scripts, a folder) and, for the classes and byte orders this machine is not, on headers in memory.
#include "framework/base/executable.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0755)) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  fs::permissions(path, mode);
}

// Writes the low width bytes of value starting at offset at, lowest byte first, or mirrored for
// big-endian. Example: put(b, 16, 2, 3, true) sets b[17] to 3 and b[16] to 0.
void put(std::string& bytes, std::size_t at, std::size_t width, uint64_t value, bool big_endian) {
  for (std::size_t i = 0; i < width; ++i)
    bytes[big_endian ? at + width - 1 - i : at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A minimal ELF program: a header, its program headers, then the interpreter's name if it has one.
struct ElfSpec {
  bool is64 = true;
  bool big_endian = false;
  uint16_t machine = 62;
  uint16_t type = 3;
  bool loads = true;
  std::optional<std::string> interp = std::nullopt;  // the segment's bytes, NUL included
  // With kInterp (19 bytes) in a 64-bit header and a shift of 4, the recorded offset is 180, but
  // the file ends at 195, so a read of 19 bytes returns only 15.
  uint64_t interp_offset_shift = 0;   // moves the segment's recorded offset away from its bytes
  uint16_t phentsize = 0;             // 0: the class's own
};

// The interpreter bytes are appended right after the program header table. For 64-bit that is 64 +
// 2 × 56 = 176; for 32-bit it is 52 + 2 × 32 = 116. The remaining fields stay zero.
std::string elf(const ElfSpec& s) {
  const std::size_t header = s.is64 ? 64 : 52, entry = s.is64 ? 56 : 32, word = s.is64 ? 8 : 4;
  const std::size_t count = 2;
  std::string bytes(header + count * entry, '\0');
  bytes.replace(0, 4, "\x7f" "ELF");
  // The identity bytes give the class (2 for 64-bit, 1 for 32-bit), the byte order (2 big, 1
  // little) and version 1. Each case's ElfIdentity lists class, byte order and machine in the same
  // terms.
  bytes[4] = s.is64 ? 2 : 1;
  bytes[5] = s.big_endian ? 2 : 1;
  bytes[6] = 1;
  const bool be = s.big_endian;
  put(bytes, 16, 2, s.type, be);
  put(bytes, 18, 2, s.machine, be);
  put(bytes, 20, 4, 1, be);
  // The program header table offset is placed right after the ELF header; the field positions
  // differ between the two classes.
  put(bytes, s.is64 ? 32 : 28, word, header, be);
  put(bytes, s.is64 ? 54 : 42, 2, s.phentsize != 0 ? s.phentsize : entry, be);
  put(bytes, s.is64 ? 56 : 44, 2, count, be);
  put(bytes, header, 4, s.loads ? 1 : 6, be);  // PT_LOAD, or PT_PHDR in its stead
  const std::size_t interp_at = header + entry;
  put(bytes, interp_at, 4, s.interp ? 3 : 4, be);  // PT_INTERP, or PT_NOTE
  if (s.interp) {
    // The segment's file offset goes into the field that follows the 4-byte type in both classes,
    // and its file size goes into the field at 32 or 16.
    put(bytes, interp_at + (s.is64 ? 8 : 4), word, bytes.size() + s.interp_offset_shift, be);
    put(bytes, interp_at + (s.is64 ? 32 : 16), word, s.interp->size(), be);
    bytes += *s.interp;
  }
  return bytes;
}

// Returns at most size bytes from offset. A read at or past the end yields an empty string rather
// than an error, and substr shortens a read that runs past the end, so read_program has to notice
// the truncation. bytes is captured by reference and must outlive the reader.
fw::ReadAt reader(const std::string& bytes) {
  return [&bytes](uint64_t offset, std::size_t size) -> fw::Result<std::string> {
    if (offset >= bytes.size()) return std::string();
    return bytes.substr(offset, size);
  };
}

// The start of every refusal for a file that cannot be a program on this platform.
const std::string kNotHere = "is not a program for " + fw::program_platform();
const std::string kInterp = std::string("/lib/ld-linux.so.2") + '\0';

// outcome is compared with the interpreter when read_program succeeds and with the error message
// when it fails. A static program has no interpreter, which compares as empty. Read only up to its
// first NUL, the interpreter name in the last case prints its control and high bytes as \xNN.
TEST(ReadProgram, HeadersOfEveryClassAndByteOrder) {
  struct Case {
    const char* name;
    ElfSpec spec;
    fw::ElfIdentity machine;
    std::string outcome;  // the interpreter, or the refusal
  } cases[] = {
      {"32-bit little-endian with an interpreter", {.is64 = false, .machine = 3, .interp = kInterp}, {1, 1, 3},
       "/lib/ld-linux.so.2"},
      {"64-bit big-endian with an interpreter", {.big_endian = true, .machine = 22, .interp = kInterp}, {2, 2, 22},
       "/lib/ld-linux.so.2"},
      {"static program", {}, {2, 1, 62}, ""},
      {"stops at the first NUL", {.interp = std::string("/lib/ld.so\0junk\0", 16)}, {2, 1, 62}, "/lib/ld.so"},
      {"other class", {.is64 = false, .machine = 62}, {2, 1, 62}, kNotHere + ": it is a 32-bit ELF file"},
      {"other byte order", {.big_endian = true}, {2, 1, 62}, kNotHere + ": it is a big-endian ELF file"},
      {"other machine", {.machine = 183}, {2, 1, 62}, kNotHere + ": it is an ELF file for machine 183"},
      {"relocatable object", {.type = 1}, {2, 1, 62}, kNotHere + ": it is an ELF file of type 1, not a program"},
      {"nothing to load", {.loads = false}, {2, 1, 62}, kNotHere + ": it has nothing to load"},
      {"odd program header size", {.phentsize = 60}, {2, 1, 62}, kNotHere + ": its program headers are malformed"},
      {"interpreter without its NUL", {.interp = "/lib/ld.so"}, {2, 1, 62},
       kNotHere + ": its interpreter's name is malformed"},
      {"interpreter past the end", {.interp = kInterp, .interp_offset_shift = 4}, {2, 1, 62},
       kNotHere + ": its interpreter's name is cut short"},
      {"relative interpreter", {.interp = std::string("ld.so\0", 6)}, {2, 1, 62},
       "names the interpreter \"ld.so\", which is not an absolute path"},
      {"interpreter with control bytes", {.interp = std::string("x\n\xff\0", 4)}, {2, 1, 62},
       "names the interpreter \"x\\x0a\\xff\", which is not an absolute path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = elf(c.spec);
    auto program = fw::read_program(reader(bytes), c.machine, fw::program_platform());
    if (program) {
      EXPECT_EQ(program->kind, fw::ProgramKind::Elf);
      EXPECT_EQ(program->interpreter.value_or(""), c.outcome);
    } else {
      EXPECT_EQ(program.error().message, c.outcome);
    }
  }
}

// A failed read is passed up unchanged as the refusal message.
TEST(ReadProgram, AFailingReadIsTheRefusal) {
  fw::ReadAt failing = [](uint64_t, std::size_t) -> fw::Result<std::string> {
    return fw::error("cannot be read: Input/output error");
  };
  auto program = fw::read_program(failing, {2, 1, 62}, "linux-x86_64");
  ASSERT_FALSE(program);
  EXPECT_EQ(program.error().message, "cannot be read: Input/output error");
}

class CheckProgramFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/selvarin-executable-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so afterwards pattern holds the path of the directory
    // it made.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A copy of this test program with `change` applied to its bytes.
  template <class Change>
  fs::path spoilt(const std::string& name, Change change) {
    // Starts from a full copy of the running test binary. The edited bytes are written with mode
    // 0755, so any refusal comes from the content.
    std::string bytes = own();
    change(bytes);
    write_file(dir_ / name, bytes);
    return dir_ / name;
  }
  fs::path file(const std::string& name, const std::string& bytes, fs::perms mode = fs::perms(0755)) {
    write_file(dir_ / name, bytes, mode);
    return dir_ / name;
  }
  static const std::string& own() {
    // The running binary's own bytes, read once and kept for the rest of the process.
    static const std::string bytes = read_file("/proc/self/exe");
    return bytes;
  }
  static uint16_t own_machine() {
    // Reads bytes 18 and 19 as little-endian, so it presumes this binary is little-endian.
    return static_cast<uint16_t>(static_cast<uint8_t>(own()[18]) | static_cast<uint8_t>(own()[19]) << 8);
  }

  fs::path dir_;
};

TEST_F(CheckProgramFile, AcceptsWhatThisMachineRunsAndSaysWhyNot) {
  // A machine number that differs from this binary's, whichever of the two that is.
  const uint16_t other = own_machine() == 183 ? 62 : 183;
  std::string random(4096, '\0');
  std::mt19937 gen(7);
  for (char& c : random) c = static_cast<char>(gen());
  random[0] = 'R';  // neither "\x7f" nor "#"
  const fs::path text = file("notes.txt", "plain text\n");
  const fs::path inner = file("inner.sh", "#!/bin/sh\n");
  // This program's PT_INTERP, early in the file, renamed to a file that does not exist.
  const auto interp_at = own().find("/ld-linux");
  ASSERT_NE(interp_at, std::string::npos) << "this test program names no interpreter";
  // Walks back to the NUL before /ld-linux and forward to the NUL after it to recover the whole
  // path. /ld-gone- is also 9 bytes, so the substitution moves no offset in the file.
  const auto interp_start = own().rfind('\0', interp_at) + 1;
  std::string gone_interp = own().substr(interp_start, own().find('\0', interp_at) - interp_start);
  gone_interp.replace(interp_at - interp_start, 9, "/ld-gone-");

  struct Case {
    const char* name;
    fs::path path;
    std::string refusal;  // empty: runs
  } cases[] = {
      {"this machine's program", "/proc/self/exe", ""},
      {"a copy of it", spoilt("copy", [](std::string&) {}), ""},
      {"a script whose interpreter exists", file("run.sh", "#!/bin/sh\necho ok\n"), ""},
      {"an interpreter with an argument", file("env.sh", "#! /usr/bin/env sh -e\n"), ""},
      {"a script with a missing interpreter", file("gone.sh", "#!/nonexistent/sh\n"),
       "names the interpreter /nonexistent/sh, which does not exist"},
      {"a script whose interpreter is no program", file("text.sh", "#!" + text.string() + "\n"),
       "names the interpreter " + text.string() + ", which " + kNotHere},
      {"a script run by a script", file("outer.sh", "#!" + inner.string() + "\n"),
       "names the interpreter " + inner.string() + ", which is itself a script"},
      {"a script naming no interpreter", file("none.sh", "#!\n"), "is a script that names no interpreter"},
      {"a script line past the kernel's limit", file("long.sh", "#!/bin/sh " + std::string(300, 'x') + "\n"),
       "is a script whose first line is longer than 255 bytes"},
      {"another machine's ELF header", spoilt("other", [&](std::string& b) { put(b, 18, 2, other, false); }),
       kNotHere + ": it is an ELF file for machine " + std::to_string(other)},
      {"another class", spoilt("class", [](std::string& b) { b[4] = b[4] == 2 ? 1 : 2; }),
       kNotHere + ": it is a " + (own()[4] == 2 ? "32" : "64") + "-bit ELF file"},
      {"a missing ELF interpreter", spoilt("interp", [&](std::string& b) { b.replace(interp_at, 9, "/ld-gone-"); }),
       "names the interpreter " + gone_interp + ", which does not exist"},
      {"a truncated header", file("cut", own().substr(0, 40)), kNotHere + ": its ELF header is cut short"},
      {"truncated program headers", file("cut-headers", own().substr(0, 100)), kNotHere + ": its program headers are cut short"},
      {"random bytes", file("random", random), kNotHere},
      {"an empty file", file("empty", ""), kNotHere},
      {"a folder", dir_, "is a folder"},
      {"a missing file", dir_ / "nothing", "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fw::Status s = fw::check_program_file(c.path);
    if (c.refusal.empty()) {
      EXPECT_TRUE(s.ok()) << s.error().message;
    } else {
      ASSERT_FALSE(s.ok());
      // Only the start of the message is compared, so a refusal may add detail after the expected
      // text.
      EXPECT_EQ(s.error().message.substr(0, c.refusal.size()), c.refusal);
    }
  }
}

// The interpreter exists and is a valid copy of this program, but with mode 0644 it is refused,
// and the system's error text is appended to the message.
TEST_F(CheckProgramFile, AnInterpreterMustBeRunnable) {
  const fs::path copy = spoilt("ld.so", [](std::string&) {});
  fs::permissions(copy, fs::perms(0644));
  const fs::path script = file("run.sh", "#!" + copy.string() + "\n");
  fw::Status s = fw::check_program_file(script);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "names the interpreter " + copy.string() + ", which may not be run: Permission denied");
}

}  // namespace

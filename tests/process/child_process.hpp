#pragma once
// Programs started by the process tests, each with its own folder, and what they leave behind.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace process_test {

using namespace std::chrono_literals;

struct Launch {
  std::string program;
  std::vector<std::string> args;  // after the program path
  std::map<std::string, std::string> env;  // set on top of this process's environment
  std::filesystem::path cwd;
  std::filesystem::path stdout_path;  // appended to; empty: the program starts with it closed
  std::filesystem::path stderr_path;
};

// A started program; killed and reaped when dropped.
class Child {
 public:
  explicit Child(const Launch& launch);
  Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // The wait status once it ended, nullopt if it still runs at the deadline.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  bool running();

 private:
  pid_t pid_ = -1;
};

// A private temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::vector<std::string> read_lines(const std::filesystem::path& file);
std::string read_file(const std::filesystem::path& file);

// Polls `condition` until it holds or the limit passes.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace process_test

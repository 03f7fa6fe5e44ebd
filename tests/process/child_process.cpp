/*
 * Runs a program as a child process for tests, and offers helpers for temporary directories and
 * reading files back. The constructor assembles argv, an environment built from the parent's with
 * overrides applied, and posix_spawn file actions. These point stdin at /dev/null, send stdout and
 * stderr to append-only files or close them, and set the working directory. wait_for polls for
 * exit and records the child as reaped, while the destructor kills and reaps any child still held.
 * TempDir makes a unique directory and deletes it with its contents when destroyed.
 */
#include "tests/process/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace process_test {
namespace {

// Copies the parent environment, dropping each entry whose name (the text before the first '=') is
// overridden, then appends the overrides. A parent PATH=/bin with override PATH=/x leaves only
// PATH=/x.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (!overrides.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
  return env;
}

// Returns pointers into the strings' own buffers, followed by the null terminator argv and envp
// need. The strings must outlive the spawn and stay unmodified until then.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn and its helpers return an error number instead of setting errno, so a nonzero result
// is the failure.
void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + " failed with " + std::to_string(rc));
}

}  // namespace

Child::Child(const Launch& launch) {
  // argv[0] is the program path itself.
  std::vector<std::string> argv_texts{launch.program};
  argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_texts = environment_with(launch.env);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);

  posix_spawn_file_actions_t actions;
  check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
  const int flags = O_WRONLY | O_CREAT | O_APPEND;
  // Each step runs only if the previous one succeeded, so the actions are destroyed exactly once
  // before any error is thrown.
  int rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  for (auto [fd, path] : {std::pair{STDOUT_FILENO, &launch.stdout_path}, std::pair{STDERR_FILENO, &launch.stderr_path}}) {
    if (rc != 0) break;
    // An empty path closes the descriptor in the child; otherwise the file is created if needed
    // with mode 0600 and opened for appending.
    rc = path->empty() ? posix_spawn_file_actions_addclose(&actions, fd)
                       : posix_spawn_file_actions_addopen(&actions, fd, path->c_str(), flags, 0600);
  }
  if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
  // posix_spawn takes the program as a path and does not search PATH. pid_ is set only when the
  // spawn succeeds.
  if (rc == 0) rc = posix_spawn(&pid_, launch.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The check comes after destroy, so a throw does not leave the file actions allocated.
  check(rc, "posix_spawn");
}

Child::~Child() {
  // A pid of zero or less means the child was never spawned or has already been reaped by
  // wait_for.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Reaps the killed child so it does not linger as a zombie, retrying when a signal interrupts
  // waitpid.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  std::optional<int> result;
  eventually(
      [&] {
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the child has exited, so the poll
        // succeeds then.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        result = status;
        return true;
      },
      limit);
  // The result is the raw wait status, not the exit code. Clearing pid_ keeps the destructor and
  // later calls from touching a reaped pid.
  if (result) pid_ = -1;
  return result;
}

// A zero-length wait reaps a child that has already exited, so its status is consumed here and
// later wait_for calls return nothing.
bool Child::running() { return pid_ > 0 && !wait_for(0ms); }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "selvarin-process-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the buffer then
  // holds the real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(file));
  // getline strips each '\n', and a final newline does not add an empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace process_test

#pragma once
// A private folder per test in which the real program runs: its rendezvous folder, the combined
// standard output and event lines of each process, and its standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "tests/process/child_process.hpp"

namespace process_test {

inline const std::string kHeadless = SELVARIN_HEADLESS_PATH;
inline const std::string kRendezvousSocket = "com.dunakest-siw";

struct Ended {
  int status = -1;
  std::vector<std::string> out;  // standard output and event lines, in the order written
  std::vector<std::string> err;
};

class InstanceTest : public testing::Test {
 protected:
  InstanceTest() {
    std::filesystem::create_directory(runtime_dir());
    std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path runtime_dir() const { return tmp_.path() / "run"; }
  std::filesystem::path out_of(const std::string& name) const { return tmp_.path() / (name + ".out"); }
  std::filesystem::path err_of(const std::string& name) const { return tmp_.path() / (name + ".err"); }

  Launch launch(const std::string& program, std::vector<std::string> args, const std::string& name) const {
    return Launch{
        .program = program,
        .args = std::move(args),
        .env = {{"XDG_RUNTIME_DIR", runtime_dir().string()},
                {"XDG_DATA_HOME", tmp_.path().string()},
                {"SELVARIN_TEST_EVENTS", out_of(name).string()},
                // Crash reports, if any, go to a closed loopback port instead of the network.
                {"https_proxy", "http://127.0.0.1:9"},
                {"HTTPS_PROXY", "http://127.0.0.1:9"}},
        .cwd = tmp_.path(),
        .stdout_path = out_of(name),
        .stderr_path = err_of(name),
    };
  }

  Child& start(std::vector<std::string> args, const std::string& name) {
    return children_.emplace_back(launch(kHeadless, std::move(args), name));
  }

  // The first instance, once it listens and its start-up task has reported.
  Child& start_primary() {
    Child& primary = start({}, "primary");
    EXPECT_TRUE(eventually([&] {
      return std::filesystem::exists(runtime_dir() / kRendezvousSocket) &&
             read_file(out_of("primary")).find("Task completed: backend") != std::string::npos;
    })) << read_file(err_of("primary"));
    return primary;
  }

  Ended run_to_end(const std::string& program, std::vector<std::string> args, const std::string& name) {
    Child child(launch(program, std::move(args), name));
    auto status = child.wait_for(15s);
    EXPECT_TRUE(status.has_value()) << name << " did not end";
    return Ended{status.value_or(-1), read_lines(out_of(name)), read_lines(err_of(name))};
  }

  Ended run_second(std::vector<std::string> args, const std::string& name = "second") {
    return run_to_end(kHeadless, std::move(args), name);
  }

  std::vector<std::string> primary_err() const { return read_lines(err_of("primary")); }

  TempDir tmp_;
  std::list<Child> children_;  // killed when the test ends
};

inline testing::AssertionResult ended_with_code(const Ended& e, int code) {
  if (WIFEXITED(e.status) && WEXITSTATUS(e.status) == code) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "wait status " << e.status << ", expected exit code " << code;
}

inline size_t count_lines_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  size_t n = 0;
  for (const auto& l : lines)
    if (l.starts_with(prefix)) ++n;
  return n;
}

}  // namespace process_test

// The configure-time check of the crash-report address agrees with the client that reads it when
// the program starts: what configure takes, the program takes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/crash/client.hpp"

// Declared here so the child gets this process's environment through posix_spawn.
extern char** environ;

namespace fw::crash {
namespace {

// Runs the check on `dsn` in CMake's script mode; true when it passes.
bool configure_accepts(const std::string& dsn) {
  // cmake reads -D definitions only when they come before -P, so the DSN is passed first. The two
  // macros name the cmake program and the source tree.
  std::vector<std::string> args = {SELVARIN_CMAKE_COMMAND, "-DSELVARIN_CRASH_REPORT_DSN=" + dsn, "-P",
                                   std::string(SELVARIN_SOURCE_DIR) + "/cmake/crash_report_dsn.cmake"};
  std::vector<char*> argv;
  // data() gives the non-const char* that argv needs; args must stay alive until the child has
  // been spawned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  EXPECT_EQ(posix_spawn_file_actions_init(&actions), 0);
  // The child's descriptors 1 and 2 go to /dev/null, so the script's messages about rejected DSNs
  // do not reach the test output.
  EXPECT_EQ(posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0), 0);
  EXPECT_EQ(posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0), 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot run " << argv[0];
  // With no child there is nothing to wait for, and the failure is already recorded above.
  if (spawned != 0) return false;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal counts as rejected, as does any nonzero exit.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CrashReportDsnSetting, ConfigureTakesOnlyWhatTheClientReads) {
  const std::string key = "5f0c8e2a9b7d4c1e8a3f6b2d0e9c7a41";
  const std::string project = "/4711084230651729";
  struct Case {
    std::string dsn;
    bool accepted;
  };
  // The accepted cases include a mixed-case host, port 65535, a bracketed IPv6 address and an
  // empty port after the colon. The rejected ones vary one part at a time: key length and digits,
  // a password, a missing key or host, the scheme, the project's length and digits, anything after
  // the project, ports beyond 65535, a space in the host, and leading whitespace.
  const std::vector<Case> cases = {
      {"https://" + key + "@ingest.selvarin.example" + project, true},
      {"https://" + key + "@Ingest.Example:8443" + project, true},
      {"https://" + key + "@127.0.0.1:65535" + project, true},
      {"https://" + key + "@[::1]:9" + project, true},
      {"https://" + key + "@ingest.example:" + project, true},
      {"https://" + key.substr(0, 31) + "@ingest.example" + project, false},
      {"https://" + key + "0@ingest.example" + project, false},
      {"https://" + key.substr(0, 31) + "g@ingest.example" + project, false},
      {"https://" + key + ":secret@ingest.example" + project, false},
      {"https://ingest.example" + project, false},
      {"https://" + key + "@" + project, false},
      {"http://" + key + "@ingest.example" + project, false},
      {"https://" + key + "@ingest.example", false},
      {"https://" + key + "@ingest.example/471108423065172", false},
      {"https://" + key + "@ingest.example/47110842306517290", false},
      {"https://" + key + "@ingest.example/471108423065172x", false},
      {"https://" + key + "@ingest.example" + project + "/", false},
      {"https://" + key + "@ingest.example" + project + "?x=1", false},
      {"https://" + key + "@ingest.example" + project + "#f", false},
      {"https://" + key + "@ingest.example:65536" + project, false},
      {"https://" + key + "@ingest.example:99999999999999999999" + project, false},
      {"https://" + key + "@ingest example" + project, false},
      {" https://" + key + "@ingest.example" + project, false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(configure_accepts(c.dsn), c.accepted) << c.dsn;
    // Only one direction is checked here: what configure accepts must also parse at run time.
    // RejectsEverythingElse in dsn_test covers what parse_dsn must refuse.
    if (c.accepted) {
      EXPECT_TRUE(parse_dsn(c.dsn).ok()) << c.dsn;
    }
  }
}

}  // namespace
}  // namespace fw::crash

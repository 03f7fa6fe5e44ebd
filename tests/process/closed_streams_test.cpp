#include <sys/stat.h>

#include "tests/process/instance_fixture.hpp"

namespace process_test {
namespace {

namespace fs = std::filesystem;

// Started with standard output and error closed, the program's own files must not take their
// descriptors: its lines would be written into them.
TEST_F(InstanceTest, ClosedStandardStreamsReceiveNothingOfOursAndTheProgramRuns) {
  Launch closed = launch(kHeadless, {}, "primary");
  closed.stdout_path.clear();
  closed.stderr_path.clear();
  Child& primary = children_.emplace_back(closed);
  ASSERT_TRUE(eventually([&] { return fs::exists(runtime_dir() / kRendezvousSocket); }));

  Ended second = run_second({"zrl-web://closed-streams"});
  EXPECT_TRUE(ended_with_code(second, 0));
  EXPECT_TRUE(primary.running());
  // The event file is the only file of the primary's that a test can read: it holds events alone.
  const auto events = read_lines(out_of("primary"));
  EXPECT_EQ(count_lines_starting(events, R"({"event":"app:deep-link-received","payload":"zrl-web://closed-streams"})"), 1u);
  EXPECT_EQ(count_lines_starting(events, "{\"event\""), events.size()) << read_file(out_of("primary"));
  EXPECT_EQ(fs::file_size(runtime_dir() / "com.dunakest-sim"), 0u);
}

}  // namespace
}  // namespace process_test

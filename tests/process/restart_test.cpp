// A page's restart: the program runs again in the same process with the same arguments, and the
// new run becomes the instance because the clean-up released the rendezvous first.
#include <unistd.h>

#include "tests/process/instance_fixture.hpp"

namespace process_test {
namespace {

class RestartTest : public InstanceTest {};

TEST_F(RestartTest, RunsAgainWithItsArgumentsAndBecomesTheInstance) {
  Ended e = run_to_end(SELVARIN_RESTARTING_APP_PATH, {"one", "two words", "--flag=3"}, "restarting");
  EXPECT_TRUE(ended_with_code(e, 0));
  ASSERT_EQ(e.out.size(), 4u) << read_file(err_of("restarting"));
  EXPECT_EQ(e.out[0].substr(e.out[0].find(' ', 4)), " one two words --flag=3");
  EXPECT_EQ(e.out[1], "setup");
  EXPECT_EQ(e.out[2], e.out[0]) << "not the same process, or other arguments";
  EXPECT_EQ(e.out[3], "setup") << "the new run did not become the instance";
  EXPECT_TRUE(e.err.empty()) << read_file(err_of("restarting"));
}

}  // namespace
}  // namespace process_test

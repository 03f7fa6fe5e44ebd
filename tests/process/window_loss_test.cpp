// Pages can destroy any window, "main" included: the instance must neither panic on a later second
// start nor stay alive once no window is left.
#include "tests/process/instance_fixture.hpp"

namespace process_test {
namespace {

namespace fs = std::filesystem;

class WindowLossTest : public InstanceTest {
 protected:
  // The shell whose pages destroy `which` ("main" or "all") once it is set up.
  Child& start_destroying(const std::string& which) {
    return children_.emplace_back(launch(SELVARIN_WINDOW_DESTROYING_SHELL_PATH, {which}, "primary"));
  }
};

TEST_F(WindowLossTest, ASecondStartAfterAPageDestroyedMainIsDeliveredToThePagesThatRemain) {
  Child& primary = start_destroying("main");
  // The destroy is queued while the program sets up, before it takes second starts.
  ASSERT_TRUE(eventually([&] {
    return fs::exists(runtime_dir() / kRendezvousSocket) &&
           read_file(out_of("primary")).find("Task completed: backend") != std::string::npos;
  })) << read_file(err_of("primary"));

  Ended second = run_second({"zrl-web://after-main"});
  EXPECT_TRUE(ended_with_code(second, 0)) << read_file(err_of("second"));
  const auto out = read_lines(out_of("primary"));
  EXPECT_EQ(count_lines_starting(out, "Forwarding Deep Link: zrl-web://after-main"), 1u);
  EXPECT_EQ(count_lines_starting(out, R"({"event":"app:deep-link-received","payload":"zrl-web://after-main"})"), 1u);
  EXPECT_TRUE(primary.running()) << read_file(err_of("primary"));
  EXPECT_EQ(count_lines_starting(primary_err(), "no main window"), 1u) << read_file(err_of("primary"));
  EXPECT_EQ(read_file(err_of("primary")).find("panicked"), std::string::npos) << read_file(err_of("primary"));
}

TEST_F(WindowLossTest, WhenPagesDestroyTheLastWindowTheApplicationEndsAsOnANormalExit) {
  Child& primary = start_destroying("all");
  const auto status = primary.wait_for(15s);
  ASSERT_TRUE(status.has_value()) << "still running with no window";
  EXPECT_TRUE(ended_with_code(Ended{*status, {}, {}}, 0)) << read_file(err_of("primary"));
  EXPECT_FALSE(fs::exists(runtime_dir() / kRendezvousSocket)) << "the rendezvous was left behind";
  EXPECT_EQ(read_file(err_of("primary")).find("panicked"), std::string::npos) << read_file(err_of("primary"));
}

}  // namespace
}  // namespace process_test

/*
 * Runs the program at kBadContext to its end and checks two ways it fails at start. A panic while
 * the application context is created must end with code 101, with its line printed last and before
 * any output, and no rendezvous socket must appear. The "out-of-memory" argument must instead
 * abort with only the allocation-failure line.
 */
#include <signal.h>
#include <sys/resource.h>

#include "tests/process/instance_fixture.hpp"

namespace process_test {
namespace {

const std::string kBadContext = SELVARIN_BAD_CONTEXT_PATH;

TEST_F(InstanceTest, ContextBuilderPanicEndsWithCode101BeforeAnyWindow) {
  // The name "bad" picks the files that err_of("bad") reads below.
  Ended run = run_to_end(kBadContext, {}, "bad");
  EXPECT_TRUE(ended_with_code(run, 101));
  EXPECT_EQ(count_lines_starting(run.err, "the generated application context panicked during creation"), 1u);
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.back(), "the generated application context panicked during creation");
  // The panic report names the parser's error.
  EXPECT_EQ(count_lines_starting(run.err, "thread 'app-context' panicked at "), 1u);
  EXPECT_NE(read_file(err_of("bad")).find(R"(unexpected error result: Error { message: "unclosed \"[\" in pattern \"main-[\")"), std::string::npos) << read_file(err_of("bad"));
  // Neither the services nor the set-up ran.
  EXPECT_EQ(run.out, std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / kRendezvousSocket));
}

TEST_F(InstanceTest, AllocationFailureWritesItsLineAndAborts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator takes the place of ours";
#endif
  // Turning off core dumps in the test process carries over to the child it starts, so the
  // expected abort leaves no core file.
  const rlimit no_core{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  Ended run = run_to_end(kBadContext, {"out-of-memory"}, "oom");
  // Only death by SIGABRT passes; a normal exit fails, and the raw wait status is printed.
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT) << run.status;
  EXPECT_EQ(run.err, std::vector<std::string>{"memory allocation of 4611686018427387904 bytes failed"});
}

}  // namespace
}  // namespace process_test

// The real program under load: a page in "main" makes 20,000 calls through the bridge and checks
// that every one is answered or refused as it must be, once; the program's resident memory is
// printed at every 5,000 calls.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "framework/base/stdio.hpp"
#include "tests/e2e/desktop.hpp"

namespace e2e {
namespace {

const std::string kProgram = SELVARIN_E2E_PROGRAM;
const std::string kPageDir = SELVARIN_E2E_LOAD_PAGE_DIR;
constexpr int kPort = SELVARIN_E2E_PORT;
constexpr int kCalls = 20000;
constexpr int kEvery = 5000;

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:" && status >> word) return std::stol(word);
  return 0;
}

// The program and every process below it (the engine's web and network processes).
long tree_rss_kib(pid_t pid) {
  long total = rss_kib(pid);
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  while (children >> child) total += tree_rss_kib(child);
  return total;
}

TEST(GtkLoad, TwentyThousandCallsFromMainAreAllAnsweredRightly) {
  Session session;
  DemoServer server(kPageDir, kPort, session.dir() + "/server.log");
  Process app = session.start({kProgram});

  const auto page_error = [&] { return server.find_report([](const fw::Json& r) { return r.contains("error"); }); };
  for (int calls = kEvery; calls <= kCalls; calls += kEvery) {
    std::optional<fw::Json> progress;
    ASSERT_TRUE(eventually([&] {
      progress = server.find_report([&](const fw::Json& r) { return r.value("calls", 0) == calls; });
      return progress.has_value() || app.wait_exit(0ms).has_value() || page_error();
    }, 60s)) << "the page did not settle " << calls << " calls\n" << session.output_of();
    ASSERT_FALSE(page_error()) << page_error()->dump();
    ASSERT_TRUE(progress) << "the program ended\n" << session.output_of();
    fw::out_line("after " + std::to_string(calls) + " calls: resident " + std::to_string(rss_kib(app.pid()) / 1024) +
                 " MiB, with the engine's processes " + std::to_string(tree_rss_kib(app.pid()) / 1024) + " MiB");
    EXPECT_EQ(progress->at("answered"), calls);
    EXPECT_EQ(progress->at("errors"), 0);
    EXPECT_EQ(progress->at("wrong"), 0) << progress->at("first_wrong").dump();
  }
}

}  // namespace
}  // namespace e2e

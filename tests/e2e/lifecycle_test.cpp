// The real program under a private X display when its surroundings fail it: the web processes'
// module in folders that another account controls or that cannot hold it, and the X server going
// away under a running instance.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/desktop.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = SELVARIN_E2E_PROGRAM;
const std::string kDemoDir = SELVARIN_E2E_DEMO_DIR;
const std::string kPlantedModule = SELVARIN_E2E_PLANTED_MODULE;
constexpr int kPort = SELVARIN_E2E_PORT;
constexpr uid_t kNobody = 65534;
constexpr const char* kModuleFile = "libselvarin-page-bridge.so";
constexpr const char* kFolderNotice = "the page bridge module goes to ";

class LifecycleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (::testing::Test::HasFailure()) std::cerr << session_.output_of();
    app_.stop();
  }

  fs::path data_dir() const { return fs::path(session_.dir()) / "data" / "com.dunakest"; }
  fs::path runtime_dir() const { return session_.runtime_dir(); }

  // Starts the program with a fresh demo server (so that the reports are this run's alone) and
  // waits until the demo page in "main" listens for deep links: the page bridge works.
  void start_until_page_listens(const std::string& run) {
    server_.reset();
    server_.emplace(kDemoDir, kPort, session_.dir() + "/" + run + "-server.log");
    app_ = session_.start({kProgram});
    auto listening = server_->wait_for_report(app_, [](const fw::Json& r) { return r.contains("listening"); }, 45s);
    ASSERT_TRUE(listening) << "the demo page never reported (" << run << ")";
    EXPECT_FALSE(listening->contains("error")) << listening->dump();
  }

  // The folder name of this build's module, written by a first, ordinary start.
  std::string module_version() {
    start_until_page_listens("first");
    app_.stop();
    std::vector<std::string> versions;
    for (const auto& e : fs::directory_iterator(data_dir() / "web-process")) versions.push_back(e.path().filename());
    EXPECT_EQ(versions.size(), 1u);
    return versions.empty() ? std::string() : versions[0];
  }

  static void give_to_nobody(const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path; }

  Session session_;
  std::optional<DemoServer> server_;
  Process app_;
};

// Another account made the data home shared and put a folder of its own, open to all, where this
// build's module goes, with a module of its own in it.
TEST_F(LifecycleTest, AModuleThatAnotherAccountPlantedIsNeverLoaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "making files another account's needs root";
  const std::string version = module_version();
  const fs::path shared = fs::path(session_.dir()) / "shared";
  const fs::path planted = shared / "com.dunakest" / "web-process" / version;
  fs::create_directories(planted);
  fs::copy_file(kPlantedModule, planted / "planted.so");
  for (const fs::path& p : {shared, shared / "com.dunakest", planted.parent_path(), planted}) {
    fs::permissions(p, fs::perms::all);
    give_to_nobody(p);
  }
  give_to_nobody(planted / "planted.so");
  const std::string mark = session_.dir() + "/planted-mark";
  ::setenv("XDG_DATA_HOME", shared.c_str(), 1);
  ::setenv("SELVARIN_E2E_PLANTED_MARK", mark.c_str(), 1);
  start_until_page_listens("shared");
  ::unsetenv("SELVARIN_E2E_PLANTED_MARK");
  EXPECT_FALSE(fs::exists(mark)) << "the planted module ran in the program's web process";
  EXPECT_FALSE(fs::exists(planted / kModuleFile)) << "the module went into the planted folder";
  EXPECT_TRUE(fs::is_regular_file(runtime_dir() / "com.dunakest" / "web-process" / version / kModuleFile));
  EXPECT_NE(read_file(session_.dir() + "/app.err").find(kFolderNotice), std::string::npos);
}

TEST_F(LifecycleTest, AFifoInTheModulesPlaceNeitherHoldsTheStartNorStays) {
  const std::string version = module_version();
  const fs::path module = data_dir() / "web-process" / version / kModuleFile;
  fs::remove(module);
  ASSERT_EQ(::mkfifo(module.c_str(), 0600), 0);
  start_until_page_listens("fifo");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(module)));
  EXPECT_EQ(read_file(session_.dir() + "/app.err").find(kFolderNotice), std::string::npos);
}

TEST_F(LifecycleTest, ADataFolderThatCannotHoldTheModuleLeavesItToTheRuntimeFolder) {
  fs::create_directories(data_dir());
  write_file((data_dir() / "web-process").string(), "not a folder");
  start_until_page_listens("file");
  EXPECT_EQ(read_file((data_dir() / "web-process").string()), "not a folder");
  EXPECT_EQ(fs::directory_iterator(runtime_dir() / "com.dunakest" / "web-process")->path().filename().string().size(),
            16u);
  EXPECT_NE(read_file(session_.dir() + "/app.err").find(kFolderNotice), std::string::npos);
}

TEST_F(LifecycleTest, WhenTheXServerGoesAwayTheProgramSaysSoAndCleansUp) {
  start_until_page_listens("display");
  const fs::path socket = runtime_dir() / "com.dunakest-siw";
  ASSERT_TRUE(fs::exists(socket));
  session_.end_x_server();
  EXPECT_EQ(app_.wait_exit(15s), 1);
  const std::string err = read_file(session_.dir() + "/app.err");
  EXPECT_NE(err.find("the connection to the X display"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(socket)) << "the rendezvous was left behind";
}

}  // namespace
}  // namespace e2e

// A running instance updated and restarted from its page, with packages signed by the real minisign
// and served by a loopback HTTPS server: what this machine cannot run is neither installed nor
// restarted into, and the instance goes on answering; an exec that fails after the clean-up is
// reported and ends the process with a failure.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "framework/base/executable.hpp"
#include "framework/base/json.hpp"
#include "tests/crash/https_server.hpp"
#include "tests/process/instance_fixture.hpp"
#include "tests/services/minisign_tool.hpp"

namespace process_test {
namespace {

namespace fs = std::filesystem;

const std::string kApp = SELVARIN_UPDATING_APP_PATH;
constexpr const char* kManifestPath = "/desktop/latest/selvarin.json";
constexpr const char* kPackagePath = "/packages/selvarin";
const std::string kNotHere = "is not a program for " + fw::program_platform();

std::string random_bytes(std::size_t size) {
  std::mt19937 gen(11);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  bytes[0] = 'R';  // no ELF magic, no "#!"
  return bytes;
}

class UpdateRestartTest : public InstanceTest {
 protected:
  void SetUp() override {
    for (const char* sub : {"bin", "keys", "downloads", "pkg"}) fs::create_directory(tmp_.path() / sub);
    fs::copy_file(kApp, program());
    fs::permissions(program(), fs::perms(0755));
    key_.emplace(tmp_.path() / "keys", "release");
  }

  // The instance runs from a copy of its own, which the tests replace; second starts run the build's.
  fs::path program() const { return tmp_.path() / "bin" / "selvarin-updating-app"; }
  std::string origin(const crash_test::HttpsServer& server) const {
    return "https://127.0.0.1:" + std::to_string(server.port());
  }

  Launch app_launch(const std::string& file, std::vector<std::string> args, const std::string& name) const {
    Launch l = launch(file, std::move(args), name);
    l.env["SELVARIN_TEST_UPDATE_URL"] = origin(updates_) + kManifestPath;
    l.env["SELVARIN_TEST_UPDATE_KEY"] = key_->key_text();
    l.env["SELVARIN_TEST_CA_FILE"] = crash_test::certificate().cert_file;
    l.env["SELVARIN_TEST_DOWNLOADS"] = (tmp_.path() / "downloads").string();
    l.env["SELVARIN_TEST_CRASH_DSN"] =
        "https://5f0c8e2a9b7d4c1e8a3f6b2d0e9c7a41@127.0.0.1:" + std::to_string(crash_.port()) + "/4711084230651729";
    l.env["no_proxy"] = l.env["NO_PROXY"] = "127.0.0.1";
    return l;
  }

  Child& start_instance() {
    Child& instance = children_.emplace_back(app_launch(program().string(), {}, "primary"));
    EXPECT_TRUE(eventually([&] {
      return fs::exists(runtime_dir() / kRendezvousSocket) && !lines_starting("setup").empty();
    })) << read_file(err_of("primary"));
    return instance;
  }

  std::vector<std::string> lines_starting(std::string_view prefix) const {
    std::vector<std::string> picked;
    for (const auto& line : read_lines(out_of("primary")))
      if (line.starts_with(prefix)) picked.push_back(line.substr(prefix.size()));
    return picked;
  }

  // A second start asks the instance's page to call `command`.
  void hand_over(const std::string& command, const fw::Json& payload = fw::Json::object()) {
    Child second(app_launch(kApp, {command, payload.dump()}, "second"));
    auto status = second.wait_for(15s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the second start was not handed over: " << read_file(err_of("second"));
  }
  // The same, and the reply the page received.
  fw::Json call(const std::string& command, const fw::Json& payload = fw::Json::object()) {
    const std::size_t seen = lines_starting("reply ").size();
    hand_over(command, payload);
    if (!eventually([&] { return lines_starting("reply ").size() > seen; }, 20s)) return "<no reply>";
    return fw::Json::parse(lines_starting("reply ")[seen])["value"];
  }

  void publish(const std::string& version, const std::string& package) {
    const fs::path file = tmp_.path() / "pkg" / "selvarin";
    updater_test::write_file(file, package);
    fw::Json manifest = {
        {"version", version},
        {"platforms", {{fw::program_platform(), {{"url", origin(updates_) + kPackagePath},
                                                 {"signature", key_->sign(file, "file:selvarin")}}}}}};
    updates_.route(kManifestPath, {200, manifest.dump(), {{"Content-Type", "application/json"}}});
    updates_.route(kPackagePath, {200, package, {}});
  }

  // Puts `bytes` in place of the program file as an update does: a new file renamed over it.
  void replace_program(const std::string& bytes) {
    const fs::path staged = tmp_.path() / "bin" / ".staged";
    updater_test::write_file(staged, bytes);
    fs::permissions(staged, fs::perms(0755));
    fs::rename(staged, program());
  }

  void expect_program_unchanged() const {
    EXPECT_TRUE(updater_test::read_file(program()) == updater_test::read_file(kApp)) << "the program file changed";
    EXPECT_TRUE(fs::is_empty(tmp_.path() / "downloads"));
    for (const auto& e : fs::directory_iterator(tmp_.path() / "bin")) EXPECT_EQ(e.path(), program());
  }

  std::optional<updater_test::Minisign> key_;
  crash_test::HttpsServer updates_;
  crash_test::HttpsServer crash_;
};

TEST_F(UpdateRestartTest, ASignedPackageThisMachineCannotRunIsNotInstalled) {
  std::string other_machine = updater_test::read_file(kApp);
  other_machine[18] = other_machine[18] == 62 ? char(183) : char(62);
  other_machine[19] = 0;
  struct Case {
    const char* name;
    std::string package;
    std::string refusal;
  } cases[] = {
      {"random bytes", random_bytes(200'000), "failed to install the update: the package " + kNotHere},
      {"another machine's program", other_machine,
       "failed to install the update: the package " + kNotHere + ": it is an ELF file for machine "},
  };
  Child& instance = start_instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.4.0", c.package);
    fw::Json update = call("plugin:updater|check");
    ASSERT_TRUE(update.is_object()) << update.dump();
    fw::Json refused = call("plugin:updater|download_and_install", {{"id", update["id"]}});
    ASSERT_TRUE(refused.is_string()) << refused.dump();
    EXPECT_EQ(refused.get<std::string>().substr(0, c.refusal.size()), c.refusal);
    expect_program_unchanged();
  }
  // The program itself is a package this machine runs.
  publish("0.4.0", updater_test::read_file(kApp));
  fw::Json update = call("plugin:updater|check");
  ASSERT_TRUE(update.is_object()) << update.dump();
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"id", update["id"]}}), nullptr);
  expect_program_unchanged();
  EXPECT_TRUE(instance.running());
}

TEST_F(UpdateRestartTest, ARestartIntoASpoiltProgramFileIsRefusedAndTheInstanceServesOn) {
  Child& instance = start_instance();
  replace_program(random_bytes(4096));
  EXPECT_EQ(call("plugin:process|restart"),
            "cannot restart: the program file " + program().string() + " cannot be run: it " + kNotHere);
  // Still the instance: second starts are handed over and the page's calls answered.
  publish("0.3.1", "no newer release");
  EXPECT_EQ(call("plugin:updater|check"), nullptr);
  EXPECT_TRUE(instance.running());
  EXPECT_EQ(lines_starting("setup").size(), 1u);
  EXPECT_TRUE(read_lines(err_of("primary")).empty()) << read_file(err_of("primary"));
}

TEST_F(UpdateRestartTest, AnExecThatFailsAfterTheCleanUpIsReportedAndEndsInFailure) {
  Child& instance = start_instance();
  // A runnable program file, still open for writing as an unfinished copy would be: execv refuses it.
  replace_program(updater_test::read_file(kApp));
  const int writer = ::open(program().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  hand_over("plugin:process|restart");  // its reply may not be printed before the process ends
  auto status = instance.wait_for(15s);
  ::close(writer);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << "wait status " << *status;
  EXPECT_EQ(read_lines(err_of("primary")), std::vector<std::string>{"failed to restart: Text file busy"});
  ASSERT_TRUE(crash_.wait_for_requests(1, std::chrono::seconds(5)));
  const fw::Json event = fw::Json::parse(crash_.requests().front().body);
  EXPECT_NE(event.dump().find("failed to restart: Text file busy"), std::string::npos) << event.dump();
  EXPECT_EQ(lines_starting("setup").size(), 1u) << "it ran again";
}

}  // namespace
}  // namespace process_test

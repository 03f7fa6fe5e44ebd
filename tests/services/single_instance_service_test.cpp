/*
 * Tests the single-instance service, where a running application holds a rendezvous path under
 * XDG_RUNTIME_DIR and a later start hands its arguments and working folder over that path instead
 * of running itself. Each test points XDG_RUNTIME_DIR at a fresh temporary folder. A shared log
 * receives entries both from the service's own callback and from a Recorder service's on_new_args,
 * so tests can check which fires first. The second start's side runs on a separate thread, because
 * the application side only makes progress while the test drives the harness loop.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/context.hpp"
#include "framework/backend/headless/harness.hpp"
#include "framework/services/services.hpp"
#include "framework/services/single-instance/instance_message.hpp"
#include "framework/services/single-instance/listener.hpp"
#include "framework/services/single-instance/rendezvous.hpp"

namespace fw {
namespace {

using namespace std::chrono_literals;
namespace si = single_instance;

// Logs every argument hand-over it receives into the same vector as the callback, so the two kinds
// of entry interleave in the order they happened.
class Recorder : public Service {
 public:
  explicit Recorder(std::vector<std::string>* log) : log_(log) {}
  std::string_view name() const override { return "recorder"; }
  void on_new_args(App&, const std::vector<std::string>& args, const std::string& cwd) override {
    // args.back() needs at least one argument; every message these tests send carries two, and
    // only the last (the link) is logged.
    log_->push_back("service " + args.back() + " in " + cwd);
  }

 private:
  // Borrowed from the fixture, which outlives the application built in each test.
  std::vector<std::string>* log_;
};

// Each test gets its own rendezvous folder.
class SingleInstanceServiceTest : public testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so pattern names the created folder afterwards; setenv
  // with overwrite 1 makes the rendezvous land here rather than in the real runtime folder.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "selvarin-si-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1), 0);
  }
  // The variable is unset before the folder is removed, so no later test inherits a path that no
  // longer exists.
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }

  // The single-instance service is added ahead of Recorder, yet the tests expect Recorder's entry
  // before the callback's, so delivery to services precedes the callback whatever order they were
  // added in.
  Result<App> start(Harness& harness, Builder& builder) {
    builder.add_service(make_single_instance_service([this](App&, const std::vector<std::string>& args, const std::string&) {
      log_.push_back("callback " + args.back());
    }));
    builder.add_service(std::make_unique<Recorder>(&log_));
    return harness.start(builder, config::build_context());
  }

  std::filesystem::path dir_;
  std::vector<std::string> log_;
};

TEST_F(SingleInstanceServiceTest, DeliversToServicesFirstThenAnswers) {
  Harness harness;
  Builder builder;
  auto app = start(harness, builder);
  ASSERT_TRUE(app.ok()) << app.error().message;

  // Connects the way a second start would, at the rendezvous path the first start created inside
  // dir_.
  auto connection = si::connect_to((dir_ / "com.dunakest-siw").string());
  ASSERT_TRUE(connection.ok()) << connection.error().message;
  // One deadline bounds both the hand-over and the loop below, so a hang fails after ten seconds
  // instead of blocking the suite.
  const auto deadline = si::Clock::now() + 10s;
  const std::string frame =
      si::encode_instance_message("com.dunakest-sic", {.args = {"/p", "zrl-web://x"}, .cwd = "/w\xff"});
  // The second start's side runs on a thread of its own while this one drives the loop.
  std::optional<si::HandOverOutcome> outcome;
  // Without the loop below the application would never read the frame, and hand_over would only
  // return once its deadline passed.
  std::thread second([&] { outcome = si::hand_over(connection->get(), frame, {deadline, 10s, 10s}); });
  // Stops at two entries, one from Recorder and one from the callback, or at the deadline.
  while (log_.size() < 2 && si::Clock::now() < deadline) {
    harness.run_until_idle();
    std::this_thread::sleep_for(5ms);
  }
  // Joined before outcome is read, since the thread writes it.
  second.join();
  // The 0xFF byte in cwd is not valid UTF-8 and reaches services as U+FFFD, encoded EF BF BD.
  EXPECT_EQ(log_, (std::vector<std::string>{"service zrl-web://x in /w\xEF\xBF\xBD", "callback zrl-web://x"}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->result, si::HandOverResult::kDelivered) << outcome->reason;
  // Shutting the services down removes the rendezvous path, as the next check confirms.
  fw::Harness::shutdown_services(*app);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "com.dunakest-siw"));
}

// Second starts that come while the application is still being set up wait until its windows
// exist and the setup hook has run, then reach it in the order they came.
TEST_F(SingleInstanceServiceTest, MessagesBeforeTheSetUpWaitForItAndKeepTheirOrder) {
  // Three second starts arrive while the setup hook is still running, so all of them must wait for
  // it.
  const std::vector<std::string> links = {"zrl-web://1", "zrl-web://2", "zrl-web://3"};
  // Indexed by link, so each thread writes only its own slot.
  std::vector<std::optional<si::HandOverOutcome>> outcomes(links.size());
  std::vector<std::thread> seconds;
  Harness harness;
  Builder builder;
  builder.setup([&](App& app) {
    for (size_t i = 0; i < links.size(); ++i) {
      auto connection = si::connect_to((dir_ / "com.dunakest-siw").string());
      if (!connection) return Status(connection.error());
      // Each one is taken (kQueued) before the next connects, which fixes the order of arrival.
      const std::string frame = si::encode_instance_message("com.dunakest-sic", {.args = {"/p", links[i]}, .cwd = "/"});
      // A failure inside setup is returned as its Status, which makes start fail and the test stop
      // at the app.ok() check.
      if (!si::send_all(connection->get(), frame, si::Clock::now() + 10s)) return Status(error("cannot send"));
      auto queued = si::read_byte(connection->get(), si::Clock::now() + 10s);
      if (!queued || *queued != std::optional<char>(si::kQueued)) return Status(error("not queued"));
      // i is captured by value because the loop variable moves on. The connection is moved into a
      // shared Fd so it stays open after this setup call returns, while the thread waits for the
      // final answer.
      seconds.emplace_back([&outcomes, i, c = std::make_shared<si::Fd>(std::move(*connection))] {
        outcomes[i] = si::finish_hand_over(c->get(), 10s, 10s);
      });
    }
    // Logged only after all three messages were queued, so an expected log that begins with this
    // entry shows delivery waited for setup to finish.
    log_.push_back(std::string("set up with ") + (app.get_webview_window("main") ? "main" : "no main"));
    return Status{};
  });
  auto app = start(harness, builder);
  ASSERT_TRUE(app.ok()) << app.error().message;
  const auto deadline = si::Clock::now() + 10s;
  // Seven entries: the setup line, then one Recorder entry and one callback entry for each of the
  // three links.
  while (log_.size() < 1 + 2 * links.size() && si::Clock::now() < deadline) {
    harness.run_until_idle();
    std::this_thread::sleep_for(5ms);
  }
  // seconds is filled inside setup, which runs during start, so every thread already exists here.
  for (auto& t : seconds) t.join();
  EXPECT_EQ(log_, (std::vector<std::string>{"set up with main", "service zrl-web://1 in /", "callback zrl-web://1",
                                            "service zrl-web://2 in /", "callback zrl-web://2",
                                            "service zrl-web://3 in /", "callback zrl-web://3"}));
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, si::HandOverResult::kDelivered) << outcome->reason;
  }
  fw::Harness::shutdown_services(*app);
}

// Holding the rendezvous is per path and not per process: a second holder in the same process gets
// an error rather than being treated as a second start.
TEST_F(SingleInstanceServiceTest, SecondApplicationInTheSameProcessFailsToBuildInsteadOfExiting) {
  Harness first_harness;
  Builder first_builder;
  auto first = start(first_harness, first_builder);
  ASSERT_TRUE(first.ok()) << first.error().message;

  Harness second_harness;
  Builder second_builder;
  auto second = start(second_harness, second_builder);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().message.find("already holds"), std::string::npos) << second.error().message;

  // Shutting the first application down releases the rendezvous, so a third start in the same
  // process succeeds.
  fw::Harness::shutdown_services(*first);
  Harness third_harness;
  Builder third_builder;
  auto third = start(third_harness, third_builder);
  ASSERT_TRUE(third.ok()) << third.error().message;
  fw::Harness::shutdown_services(*third);
}

// The service accepts no settings, so even an empty object under its name makes initialization
// fail.
TEST_F(SingleInstanceServiceTest, SettingsAreRefused) {
  AppContext context = config::build_context();
  context.settings.plugins["single-instance"] = Json::object();
  Harness harness;
  Builder builder;
  builder.add_service(make_single_instance_service(nullptr));
  auto app = harness.start(builder, std::move(context));
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().message, "failed to initialize service \"single-instance\": invalid type: object, expected unit");
}

}  // namespace
}  // namespace fw

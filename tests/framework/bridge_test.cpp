// The command bridge's order of checks and its replies, on the configured access table.
#include "framework/ipc/bridge.hpp"
#include "framework/ipc/invoke.hpp"
#include "framework/ipc/message.hpp"

#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

using testing_support::AppFixture;

class BridgeTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    builder_.add_service(fw::make_global_shortcut_service()).add_service(fw::make_notification_service());
    builder_.invoke_handler([](fw::Invocation inv) {
      if (inv.message.command != "greet") return false;
      inv.resolver.resolve("hi");
      return true;
    });
  }
  fw::Builder builder_ = fw::default_builder();
};

TEST_F(BridgeTest, RepliesInTheOrderOfItsChecks) {
  start(builder_);
  struct Case {
    const char* label;
    const char* command;
    const char* expected;
  } cases[] = {
      {"main", "plugin:app|version", "<resolved \"0.3.1\">"},
      {"main", "plugin:app|name", "<resolved \"selvarin\">"},
      {"splash", "plugin:app|identifier", "<resolved \"com.dunakest\">"},
      {"main", "plugin:app|default_window_icon", "Command plugin:app|default_window_icon not allowed by ACL"},
      {"main", "plugin:app|register_listener", "Command register_listener not found"},
      {"main", "plugin:process|exit", "Command plugin:process|exit not allowed by ACL"},
      {"main", "plugin:tray|new", "plugin tray not found"},
      {"splash", "plugin:tray|set_icon", "plugin tray not found"},
      {"main", "plugin:shell|open", "plugin shell not found"},
      {"main", "plugin:opener", "Command plugin:opener not allowed by ACL"},
      {"main", "plugin:window|set_badge_label", "Command plugin:window|set_badge_label not allowed by ACL"},
      {"main", "plugin:notification|show", "Command show not found"},
      {"splash", "plugin:global-shortcut|register", "Command plugin:global-shortcut|register not allowed by ACL"},
      {"main", "plugin:APP|version", "Command plugin:APP|version not allowed by ACL"},
      {"main", "plugin:app|version ", "Command plugin:app|version  not allowed by ACL"},
      {"main", "greet", "<resolved \"hi\">"},
      {"main", "Greet", "Command Greet not found"},
      {"main", "unknown_command", "Command unknown_command not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejection(c.label, c.command), c.expected) << c.label << " " << c.command;
}

TEST_F(BridgeTest, PagesOffTheFrontendOriginAreRemote) {
  start(builder_);
  for (const char* url : {"about:blank", "data:text/html,hello", "https://app.selvarin.example:8443/",
                          "http://app.selvarin.example/", "https://evil.example/?https://app.selvarin.example/"}) {
    EXPECT_EQ(rejection("main", "plugin:app|version", fw::Json::object(), url),
              "Command plugin:app|version not allowed by ACL")
        << url;
    EXPECT_EQ(rejection("main", "greet", fw::Json::object(), url), "<resolved \"hi\">") << url;
  }
  for (const char* url : {"https://app.selvarin.example/any/path?x=1", "https://APP.selvarin.example:443/",
                          "selvarin://localhost/index.html"})
    EXPECT_EQ(rejection("main", "plugin:app|version", fw::Json::object(), url), "<resolved \"0.3.1\">") << url;
}

TEST_F(BridgeTest, AWrongKeyIsDroppedWithoutReplyAndWithoutShowingTheRunKey) {
  start(builder_);
  testing::internal::CaptureStderr();
  fw::Json msg = {{"id", 7}, {"cmd", "greet"}, {"key", "not-the-key"}, {"payload", fw::Json::object()}};
  backend().page_send("main", msg.dump(), frontend_url());
  harness().run_until_idle();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(reply("main", 7).has_value());
  EXPECT_NE(err.find("not-the-key"), std::string::npos);
  EXPECT_EQ(err.find(app().core().ipc_key), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(BridgeTest, MalformedMessagesAreIgnoredWithOneLineAndTheLoopGoesOn) {
  start(builder_);
  const std::string key = app().core().ipc_key;
  const std::string cases[] = {
      "not json",
      "[1,2]",
      R"({"cmd":"greet","key":"k"})",
      R"({"id":-1,"cmd":"greet","key":"k"})",
      R"({"id":1,"cmd":5,"key":"k"})",
      R"({"id":1,"cmd":"greet"})",
      R"({"id":1,"cmd":"greet","key":"k","bytes":"***"})",
      R"({"id":1,"cmd":"greet","key":"k","bytes":"AA==","payload":{}})",
      std::string(fw::ipc::kMaxMessageBytes + 1, ' '),
  };
  for (const auto& body : cases) {
    testing::internal::CaptureStderr();
    backend().page_send("main", body, frontend_url());
    harness().run_until_idle();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << body.substr(0, 60);
  }
  EXPECT_EQ(rejection("main", "greet"), "<resolved \"hi\">");
}

TEST_F(BridgeTest, AppCommandsAreCheckedOnlyWhenTheTableSaysSo) {
  fw::AppContext ctx = config::build_context();
  fw::acl::AccessTable table = config::access_table(config::granted_commands());
  table.checks_app_commands = true;
  ctx.access_checker = std::make_unique<fw::acl::AccessChecker>(config::permission_catalog(), std::move(table));
  start(builder_, std::move(ctx));
  EXPECT_EQ(rejection("main", "greet"), "Command greet not allowed by ACL");
}

TEST(ServiceKey, SplitsPluginAndCommandAsTheBridgeReadsThem) {
  struct Case {
    const char* key;
    const char* plugin;
    const char* command;
  } cases[] = {
      {"plugin:app|version", "app", "version"},
      {"plugin:opener", "opener", ""},
      {"plugin:a|b|c", "a", "b"},
      {"plugin:|x", "", "x"},
  };
  for (const auto& c : cases) {
    auto k = fw::ipc::split_service_key(c.key);
    ASSERT_TRUE(k.has_value()) << c.key;
    EXPECT_EQ(k->plugin, c.plugin);
    EXPECT_EQ(k->command, c.command);
  }
  EXPECT_FALSE(fw::ipc::split_service_key("greet").has_value());
  EXPECT_FALSE(fw::ipc::split_service_key("Plugin:app|version").has_value());
}

TEST(RunKey, IsFreshRandomHex) {
  std::string a = fw::ipc::make_run_key(), b = fw::ipc::make_run_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/context.hpp"
#include "framework/app/invoke.hpp"
#include "framework/backend/headless/harness.hpp"
#include "framework/services/services.hpp"

namespace fw {
namespace {

constexpr const char* kProgram = "/usr/bin/selvarin";

// The deep-link service alone in an application, started with the given command line.
class DeepLinkServiceTest : public testing::Test {
 protected:
  void start(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // This must come before harness_.start so the service sees this command line when it starts.
    set_process_args(static_cast<int>(argv.size()), argv.data());
    builder_.add_service(make_deep_link_service());
    auto app = harness_.start(builder_, config::build_context());
    ASSERT_TRUE(app.ok()) << app.error().message;
    app_.emplace(*app);
    // The listener is attached only once start has succeeded, so announced_ holds only
    // announcements made by later calls.
    app_->listen("deep-link://new-url", [this](const Json& payload) { announced_.push_back(payload); });
  }
  // Clears the process arguments so the next test does not start with this test's command line.
  void TearDown() override { set_process_args(0, nullptr); }

  // Runs a command of the service as the page in "main" would and returns the reply.
  Json call(const std::string& command, Json args = Json::object()) {
    auto main = app_->get_webview_window("main");
    EXPECT_TRUE(main.has_value());
    Service* service = app_->service("deep-link");
    // Each call takes the next id from call_id_, so a test's first call is answered with id 1, as
    // NoLinkAtStart expects.
    Invocation inv{.message = {.command = "plugin:deep-link|" + command, .webview = *main, .payload = std::move(args)},
                   .resolver = Resolver(app_->core_ptr(), main->id(), ++call_id_, harness_.backend().page_reply(main->id())),
                   .grants = {}};
    EXPECT_TRUE(service->handle(command, inv));
    // The reply is only delivered to the page inbox once the harness has run its pending work.
    harness_.run_until_idle();
    const auto inbox = harness_.backend().window("main")->page_inbox;
    EXPECT_FALSE(inbox.empty());
    // An empty inbox has already been reported as a failure; a null Json is returned so the test
    // can go on.
    return inbox.empty() ? Json() : inbox.back();
  }

  void new_instance(const std::vector<std::string>& args) {
    // Acts as a later start handing its command line over to the running app.
    app_->hand_new_args(args, "/");
  }

  Harness harness_;
  Builder builder_;
  // Kept optional because an App exists only after a successful start.
  std::optional<App> app_;
  std::vector<Json> announced_;
  uint64_t call_id_ = 0;
};

TEST_F(DeepLinkServiceTest, NoLinkAtStart) {
  start({kProgram});
  EXPECT_TRUE(announced_.empty());
  EXPECT_EQ(call("get_current"), (Json{{"kind", "reply"}, {"id", 1}, {"ok", true}, {"value", nullptr}}));
}

TEST_F(DeepLinkServiceTest, LinkAtStartIsCurrent) {
  start({kProgram, "zrl-web://open/item?id=7"});
  // The announcement at start is made before the listener exists; the current link shows it was taken.
  EXPECT_EQ(call("get_current").at("value"), Json::array({"zrl-web://open/item?id=7"}));
}

struct NewArgsCase {
  const char* name;
  std::vector<std::string> args;
  Json current;  // null: no link taken
};

class DeepLinkNewArgs : public DeepLinkServiceTest, public testing::WithParamInterface<NewArgsCase> {};

// Each row starts with no link and hands over one command line. A link that is taken becomes
// current and is announced exactly once; otherwise nothing is announced and the current link stays
// null.
TEST_P(DeepLinkNewArgs, TakesOnlyOneLinkOfTheConfiguredScheme) {
  start({kProgram});
  new_instance(GetParam().args);
  const Json& expected = GetParam().current;
  EXPECT_EQ(call("get_current").at("value"), expected);
  if (expected.is_null()) {
    EXPECT_TRUE(announced_.empty());
  } else {
    EXPECT_EQ(announced_, std::vector<Json>{expected});
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, DeepLinkNewArgs,
    testing::Values(NewArgsCase{"OneLink", {kProgram, "zrl-web://a/b"}, Json::array({"zrl-web://a/b"})},
                    NewArgsCase{"SchemeInCapitals", {kProgram, "ZRL-WEB://a/b"}, Json::array({"zrl-web://a/b"})},
                    NewArgsCase{"NoArgument", {kProgram}, nullptr},
                    NewArgsCase{"TwoArguments", {kProgram, "zrl-web://a", "zrl-web://b"}, nullptr},
                    NewArgsCase{"OtherScheme", {kProgram, "https://example.com/"}, nullptr},
                    NewArgsCase{"NotAUrl", {kProgram, "C:\\Users\\me"}, nullptr},
                    NewArgsCase{"OnlyTheProgramIsALink", {"zrl-web://a"}, nullptr}),
    [](const testing::TestParamInfo<NewArgsCase>& info) { return std::string(info.param.name); });

TEST_F(DeepLinkServiceTest, LaterLinkReplacesEarlierAndIgnoredLinesKeepIt) {
  start({kProgram, "zrl-web://first"});
  new_instance({kProgram, "zrl-web://second"});
  new_instance({kProgram, "zrl-web://third", "extra"});
  EXPECT_EQ(call("get_current").at("value"), Json::array({"zrl-web://second"}));
  EXPECT_EQ(announced_, std::vector<Json>{Json::array({"zrl-web://second"})});
}

TEST_F(DeepLinkServiceTest, RegistrationCommandsAnswerFromTheConfiguration) {
  start({kProgram});
  // The answer comes from the configured schemes: "zrl-web" is configured, "https" is not.
  // register and unregister simply succeed with a null value.
  EXPECT_EQ(call("is_registered", {{"protocol", "zrl-web"}}).at("value"), true);
  EXPECT_EQ(call("is_registered", {{"protocol", "https"}}).at("value"), false);
  for (const char* command : {"register", "unregister"}) {
    Json reply = call(command, {{"protocol", "zrl-web"}});
    EXPECT_EQ(reply.at("ok"), true) << command;
    EXPECT_EQ(reply.at("value"), nullptr) << command;
  }
  // Without a "protocol" key the reply has ok false, and the message names both the command and
  // the missing key.
  Json missing = call("is_registered");
  EXPECT_EQ(missing.at("ok"), false);
  EXPECT_EQ(missing.at("value"),
            "invalid args `protocol` for command `plugin:deep-link|is_registered`: command "
            "plugin:deep-link|is_registered missing required key protocol");
}

TEST(DeepLinkServiceSettings, BadEntryStopsTheBuild) {
  AppContext context = config::build_context();
  // "schemes" is given as a string where a list is expected. The service then fails to initialise,
  // and the whole start fails.
  context.settings.plugins["deep-link"] = Json{{"desktop", {{"schemes", "zrl-web"}}}};
  Builder builder;
  builder.add_service(make_deep_link_service());
  Harness harness;
  auto app = harness.start(builder, std::move(context));
  ASSERT_FALSE(app.ok());
  // Using rfind with position 0 checks that the message starts with this prefix.
  EXPECT_EQ(app.error().message.rfind("failed to initialize service \"deep-link\": `desktop`: `schemes`", 0), 0u)
      << app.error().message;
}

}  // namespace
}  // namespace fw

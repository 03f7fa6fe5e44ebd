// Notifications as a page sends them, on the headless notification server.
#include <fstream>

#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

class NotificationTest : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The service is added before start() because start() takes the builder as it stands.
    builder_.add_service(fw::make_notification_service());
    start(builder_);
  }
  fw::HeadlessNotifications& server() { return backend().notification_model(); }
  // Returns the reply as text: a success reads "<resolved …>" and a refusal reads its message.
  std::string send(fw::Json args) { return rejection("main", "plugin:notification|notify", std::move(args)); }

  fw::Builder builder_ = fw::default_builder();
};

TEST_F(NotificationTest, PermissionIsTheServersPresence) {
  EXPECT_EQ(rejection("main", "plugin:notification|is_permission_granted"), "<resolved true>");
  EXPECT_EQ(rejection("main", "plugin:notification|request_permission"), "<resolved \"granted\">");
  server().set_server_present(false);
  EXPECT_EQ(rejection("main", "plugin:notification|is_permission_granted"), "<resolved false>");
  EXPECT_EQ(rejection("main", "plugin:notification|request_permission"), "<resolved \"denied\">");
}

TEST_F(NotificationTest, ShowsTitleBodyAndIconInTheApplicationsName) {
  const std::string icon_file = dir_ + "/icon.png";
  // The file only needs to exist; its contents are not a real image, and the notification keeps
  // the path as given.
  std::ofstream(icon_file) << "png";
  EXPECT_EQ(send({{"title", "Build done"}, {"body", "3 <b>warnings</b>"}, {"icon", "dialog-information"}}),
            "<resolved null>");
  EXPECT_EQ(send({{"title", "Only a title"}, {"body", nullptr}}), "<resolved null>");
  EXPECT_EQ(send({{"title", "From a file"}, {"icon", icon_file}}), "<resolved null>");
  // Each notification carries the application's name first. A null or missing body becomes "",
  // markup in the body is passed on as text, and an icon name or absolute file path is kept
  // unchanged.
  const std::vector<fw::DesktopNotification> expected{
      {"selvarin", "Build done", "3 <b>warnings</b>", "dialog-information"},
      {"selvarin", "Only a title", "", ""},
      {"selvarin", "From a file", "", icon_file},
  };
  EXPECT_EQ(server().shown(), expected);
}

TEST_F(NotificationTest, RefusalsSayWhatWasWrongAndShowNothing) {
  struct Case {
    fw::Json args;
    std::string refusal;
  } cases[] = {
      {fw::Json::object(), "invalid args `title` for command `plugin:notification|notify`: command "
                           "plugin:notification|notify missing required key title"},
      {{{"title", 5}}, "invalid args `title` for command `plugin:notification|notify`: invalid type: integer `5`, "
                       "expected a string"},
      {{{"title", ""}}, "invalid args `title` for command `plugin:notification|notify`: a notification needs a title"},
      {{{"title", std::string(1025, 't')}},
       "invalid args `title` for command `plugin:notification|notify`: the text is longer than 1024 bytes"},
      {{{"title", "t"}, {"body", std::string(16385, 'b')}},
       "invalid args `body` for command `plugin:notification|notify`: the text is longer than 16384 bytes"},
      {{{"title", "t"}, {"icon", "../../etc/passwd"}},
       "invalid args `icon` for command `plugin:notification|notify`: expected an icon name or the absolute path of a "
       "file"},
      {{{"title", "t"}, {"icon", "/nonexistent/icon.png"}},
       "invalid args `icon` for command `plugin:notification|notify`: expected an icon name or the absolute path of a "
       "file"},
      {{{"title", "t"}, {"icon", "/tmp"}},
       "invalid args `icon` for command `plugin:notification|notify`: expected an icon name or the absolute path of a "
       "file"},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.args), c.refusal) << c.args.dump();
  server().set_server_present(false);
  // The missing server is detected only when sending. Because every call above was refused,
  // nothing was ever shown.
  EXPECT_EQ(send({{"title", "t"}}), "no notification server answered");
  EXPECT_TRUE(server().shown().empty());
}

TEST_F(NotificationTest, GrantedCommandsTheServiceDoesNotAnswer) {
  // Granted to the page but not answered by the service, so the bridge reports the command as not
  // found.
  EXPECT_EQ(rejection("main", "plugin:notification|show"), "Command show not found");
  EXPECT_EQ(rejection("main", "plugin:notification|check_permissions"), "Command check_permissions not found");
}

}  // namespace

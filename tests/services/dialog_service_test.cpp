// Dialogs as a page opens them, answered by the headless model's scripted user.
#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

using Answer = fw::HeadlessDialogs::Answer;
using Closed = fw::HeadlessDialogs::Closed;
using Paths = std::vector<std::string>;

// Fixture that starts the app with the dialog service added to the default builder; the service
// must be added before start() so the started app has the dialog commands.
class DialogTest : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    builder_.add_service(fw::make_dialog_service());
    start(builder_);
  }
  fw::HeadlessDialogs& user() { return backend().dialog_model(); }
  // Scripts the user's answer before sending the command, because the headless user answers from
  // that script. The returned text is the reply as the bridge shows it: "<resolved ...>" for
  // success, otherwise the refusal message.
  std::string open(const char* command, fw::Json args, Answer answer) {
    user().script_answer(std::move(answer));
    return rejection("main", std::string("plugin:dialog|") + command, std::move(args));
  }

  // Initialised when the fixture is constructed, so it already exists when SetUp adds the service
  // to it.
  fw::Builder builder_ = fw::default_builder();
};

TEST_F(DialogTest, MessageDialogsAnswerTheButtonChosen) {
  // Each case gives the command and its arguments, the scripted answer, the dialog the user should
  // have been shown, and the page's reply. An Answer is either the index of the button chosen or
  // Closed. For example, index 1 on "ask" picks "No" from {"Yes", "No"}, while Closed resolves
  // null.
  struct Case {
    const char* command;
    fw::Json args;
    Answer answer;
    fw::MessageDialog shown;
    std::string reply;
  } cases[] = {
      {"message", {{"message", "Saved."}}, size_t{0}, {"", "Saved.", fw::MessageLevel::Info, {"OK"}}, "<resolved \"OK\">"},
      {"message",
       {{"message", "Disk full"}, {"title", "Backup"}, {"kind", "error"}, {"okLabel", "Understood"}},
       size_t{0},
       {"Backup", "Disk full", fw::MessageLevel::Error, {"Understood"}},
       "<resolved \"Understood\">"},
      {"ask", {{"message", "Delete it?"}}, size_t{1}, {"", "Delete it?", fw::MessageLevel::Question, {"Yes", "No"}},
       "<resolved \"No\">"},
      {"ask",
       {{"message", "Keep?"}, {"kind", "warning"}, {"yesLabel", "Keep"}, {"noLabel", "Drop"}, {"title", nullptr}},
       size_t{0},
       {"", "Keep?", fw::MessageLevel::Warning, {"Keep", "Drop"}},
       "<resolved \"Keep\">"},
      {"confirm", {{"message", "Go on?"}}, size_t{1}, {"", "Go on?", fw::MessageLevel::Question, {"OK", "Cancel"}},
       "<resolved \"Cancel\">"},
      {"confirm", {{"message", "Go on?"}, {"okLabel", "Go"}}, Closed{},
       {"", "Go on?", fw::MessageLevel::Question, {"Go", "Cancel"}}, "<resolved null>"},
  };
  // The cases share one fixture, so each check reads the latest dialog shown rather than the only
  // one. Dumping the arguments identifies which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(open(c.command, c.args, c.answer), c.reply) << c.args.dump();
    // Checked with ASSERT so that back() is never called on an empty list.
    ASSERT_FALSE(user().shown().empty());
    EXPECT_EQ(std::get<fw::MessageDialog>(user().shown().back().dialog), c.shown) << c.args.dump();
    // Every dialog opened from "main" must be parented to that window's id.
    EXPECT_EQ(user().shown().back().parent, backend().window("main")->id);
  }
}

// File dialogs map their arguments onto a FileDialog. Empty arguments give a default-constructed
// one, and "directory" picks OpenFolders. "multiple" gives a list reply on "open" but is dropped
// on "save". Extensions keep their case ("JPG"). A single chosen path resolves as a string,
// several as an array, and Closed as null.
TEST_F(DialogTest, FileDialogsAnswerThePathsChosen) {
  const fw::Json images = {{"name", "Images"}, {"extensions", {"png", "JPG"}}};
  struct Case {
    const char* command;
    fw::Json args;
    Answer answer;
    fw::FileDialog shown;
    std::string reply;
  } cases[] = {
      {"open", fw::Json::object(), Paths{"/home/u/a.txt"}, {}, "<resolved \"/home/u/a.txt\">"},
      {"open",
       {{"multiple", true}, {"filters", {images}}, {"title", "Pick"}, {"defaultPath", "/home/u/pictures"}},
       Paths{"/p/1.png", "/p/2.jpg"},
       {fw::FileDialogKind::OpenFiles, "Pick", {{"Images", {"png", "JPG"}}}, true, "/home/u/pictures"},
       "<resolved [\"/p/1.png\",\"/p/2.jpg\"]>"},
      {"open", {{"directory", true}}, Paths{"/srv/data"}, {fw::FileDialogKind::OpenFolders, "", {}, false, {}},
       "<resolved \"/srv/data\">"},
      {"open", {{"multiple", true}}, Closed{}, {fw::FileDialogKind::OpenFiles, "", {}, true, {}}, "<resolved null>"},
      {"save",
       {{"defaultPath", "/home/u/report.pdf"}, {"filters", {{{"name", "All"}, {"extensions", {"*"}}}}}},
       Paths{"/home/u/report-2.pdf"},
       {fw::FileDialogKind::Save, "", {{"All", {"*"}}}, false, "/home/u/report.pdf"},
       "<resolved \"/home/u/report-2.pdf\">"},
      {"save", {{"multiple", true}}, Closed{}, {fw::FileDialogKind::Save, "", {}, false, {}}, "<resolved null>"},
  };
  // As with message dialogs, each case is checked against the newest entry in the shown list.
  for (const auto& c : cases) {
    EXPECT_EQ(open(c.command, c.args, c.answer), c.reply) << c.args.dump();
    ASSERT_FALSE(user().shown().empty());
    EXPECT_EQ(std::get<fw::FileDialog>(user().shown().back().dialog), c.shown) << c.args.dump();
  }
}

// Every argument error is refused before the user sees anything, so the list of shown dialogs
// stays empty after all cases. The limits are probed one byte past the bound: 65537 for a message
// of at most 65536 bytes, and 1025 for a title of at most 1024. An okLabel of "Cancel" is blamed
// on `cancelLabel` because it clashes with that button's default label.
TEST_F(DialogTest, RefusalsSayWhatWasWrongAndShowNothing) {
  const std::string msg = "invalid args `message` for command `plugin:dialog|message`: ";
  struct Case {
    const char* command;
    fw::Json args;
    std::string refusal;
  } cases[] = {
      {"message", fw::Json::object(), msg + "command plugin:dialog|message missing required key message"},
      {"message", {{"message", 3}}, msg + "invalid type: integer `3`, expected a string"},
      {"message", {{"message", std::string(65537, 'm')}}, msg + "the text is longer than 65536 bytes"},
      {"message", {{"message", "m"}, {"kind", "fatal"}},
       "invalid args `kind` for command `plugin:dialog|message`: unknown variant `fatal`, expected one of `info`, "
       "`warning`, `error`"},
      {"ask", {{"message", "m"}, {"yesLabel", ""}},
       "invalid args `yesLabel` for command `plugin:dialog|ask`: a button needs a label"},
      {"confirm", {{"message", "m"}, {"okLabel", "Cancel"}},
       "invalid args `cancelLabel` for command `plugin:dialog|confirm`: the buttons need different labels"},
      {"confirm", {{"message", "m"}, {"title", std::string(1025, 't')}},
       "invalid args `title` for command `plugin:dialog|confirm`: the text is longer than 1024 bytes"},
      {"open", {{"defaultPath", "relative/file"}},
       "invalid args `defaultPath` for command `plugin:dialog|open`: expected an absolute path"},
      {"open", {{"multiple", "yes"}},
       "invalid args `multiple` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a boolean"},
      {"open", {{"filters", {{{"name", "x"}, {"extensions", {"*.png"}}}}}},
       "invalid args `filters` for command `plugin:dialog|open`: `extensions`: expected an extension such as \"png\" "
       "(without the dot), or \"*\""},
      {"save", {{"filters", {{{"name", "x"}, {"extensions", fw::Json::array()}}}}},
       "invalid args `filters` for command `plugin:dialog|save`: a filter needs between 1 and 64 extensions"},
      {"save", {{"filters", {{{"extensions", {"txt"}}}}}},
       "invalid args `filters` for command `plugin:dialog|save`: missing field `name`"},
      {"save", {{"filters", {"txt"}}},
       "invalid args `filters` for command `plugin:dialog|save`: invalid type: string \"txt\", expected a filter "
       "{name, extensions}"},
  };
  // Sent without scripting an answer, since none of these may reach the user.
  for (const auto& c : cases)
    EXPECT_EQ(rejection("main", std::string("plugin:dialog|") + c.command, c.args), c.refusal) << c.args.dump();
  EXPECT_TRUE(user().shown().empty());
}

// While a dialog waits for the user, its call gets no reply, and a second dialog in the same
// window is refused. Unrelated commands are still answered, so the event loop is not blocked.
TEST_F(DialogTest, OneDialogAtATimePerWindowAndTheLoopGoesOn) {
  const auto first = call("main", "plugin:dialog|ask", {{"message", "First?"}});
  EXPECT_FALSE(first.has_value()) << "answered before the user did";
  EXPECT_EQ(user().open_count(), 1u);
  EXPECT_EQ(rejection("main", "plugin:dialog|message", {{"message", "Second"}}),
            "another dialog is already open in this window");
  // Other calls are served while the dialog is open.
  EXPECT_EQ(rejection("main", "plugin:app|version"), "<resolved \"0.3.1\">");
  // Choosing button 0 of the "ask" dialog ("Yes"). Running until idle delivers the deferred reply
  // to the first call.
  ASSERT_TRUE(user().answer_open(size_t{0}));
  harness().run_until_idle();
  EXPECT_EQ(reply("main", 1).value()["value"], "Yes");
  // Once answered, the window accepts a new dialog.
  EXPECT_EQ(open("message", {{"message", "Third"}}, size_t{0}), "<resolved \"OK\">");
}

}  // namespace

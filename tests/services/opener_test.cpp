// Which addresses and paths the pages may hand to the system, by the scope lists of their grants.
#include "framework/services/opener/opener.hpp"

#include "framework/services/builder.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

class OpenerTest : public testing_support::AppFixture {
 protected:
  void start_opener(fw::AppContext ctx = context_with_child_window()) {
    // The launcher records the target and the "with" program instead of starting anything, and
    // always reports success.
    builder_.add_service(fw::opener::make_service([this](const std::string& target, const std::optional<std::string>& p) {
      launched_.push_back(target + (p ? " with " + *p : ""));
      return fw::Status{};
    }));
    start(builder_, std::move(ctx));
  }
  // Adds window entries for two more labels so grants can name them. "other" gets no opener grant,
  // as its ACL refusal below shows.
  static fw::AppContext context_with_child_window() {
    fw::AppContext ctx = config::build_context();
    for (const char* label : {"child-window-7", "other"}) {
      fw::WindowEntry extra;
      extra.label = label;
      ctx.settings.app.window_entries.push_back(extra);
    }
    return ctx;
  }
  std::string open(const char* label, const char* command, fw::Json args) {
    return rejection(label, std::string("plugin:opener|") + command, std::move(args));
  }
  fw::Builder builder_ = fw::default_builder();
  std::vector<std::string> launched_;
};

TEST_F(OpenerTest, OpensExactlyTheAllowedAddresses) {
  start_opener();
  struct Case {
    const char* label;
    fw::Json args;
    std::string reply;
  } cases[] = {
      {"main", {{"url", "bitcoin:1BoatSLRHtKNngkdXEeobR76b53LETtpyT"}}, "<resolved null>"},
      {"main", {{"url", "bitcoin:anything"}}, "<resolved null>"},
      {"main", {{"url", "BITCOIN:x"}}, "Not allowed to open url BITCOIN:x"},
      {"main", {{"url", "mailto:"}}, "<resolved null>"},
      {"main", {{"url", "tel:+123"}}, "<resolved null>"},
      {"main", {{"url", "ftp://files.example/"}}, "Not allowed to open url ftp://files.example/"},
      {"main", {{"url", "https://ok.example/"}, {"with", "firefox"}}, "Not allowed to open url https://ok.example/ with firefox"},
      {"splash", {{"url", "bitcoin:x"}}, "<resolved null>"},
      {"child-window-7", {{"url", "https://a.example/"}}, "<resolved null>"},
      {"child-window-7", {{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {"other", {{"url", "https://a.example/"}}, "Command plugin:opener|open_url not allowed by ACL"},
      {"main", {{"url", 5}}, "invalid args `url` for command `plugin:opener|open_url`: "},
  };
  for (const auto& c : cases) {
    std::string got = open(c.label, "open_url", c.args);
    EXPECT_EQ(got.substr(0, c.reply.size()), c.reply) << c.label << " " << c.args.dump();
  }
  // Only calls that resolved reach the launcher, in call order.
  EXPECT_EQ(launched_, (std::vector<std::string>{"bitcoin:1BoatSLRHtKNngkdXEeobR76b53LETtpyT", "bitcoin:anything",
                                                 "mailto:", "tel:+123", "bitcoin:x", "https://a.example/"}));
}

// The scope patterns match text; the default handler reads it as an address or, without a scheme,
// as a local file, and a C string ends at a NUL. Only what both read alike is handed on.
TEST_F(OpenerTest, HandsOnOnlyAbsoluteUrlsFreeOfControlCharacters) {
  start_opener();
  using namespace std::string_literals;
  // Refused: names without a scheme would be opened as local files; a scheme must begin with a
  // letter and contain no space; and a NUL, newline, DEL or tab would make the C string or the
  // handler read something other than what the pattern matched.
  const std::string refused[] = {
      "bitcoin/../../../../etc/hostname",
      "bitcoin",
      "bitcoin.txt",
      "https",
      ":https://a.example/",
      "1http://a.example/",
      "ht tp://a.example/",
      "https://a.example/\0/etc/passwd"s,
      "https://a.example/\n"s,
      "bitcoin:x\x7f"s,
      "tel:1\t2"s,
  };
  for (const std::string& url : refused)
    EXPECT_EQ(open("main", "open_url", {{"url", url}}), "Not allowed to open url " + url) << fw::Json(url).dump();
  // A space after the scheme is not a control character, so "a b" passes.
  const std::string accepted[] = {"bitcoin:x", "https://a.example/a b", "mailto:", "tel:+1-2"};
  for (const std::string& url : accepted) EXPECT_EQ(open("main", "open_url", {{"url", url}}), "<resolved null>") << url;
  EXPECT_EQ(launched_, std::vector<std::string>(std::begin(accepted), std::end(accepted)));
}

TEST_F(OpenerTest, RefusesEveryPathAndRemotePages) {
  start_opener();
  EXPECT_EQ(open("main", "open_path", {{"path", "/home/user/report.pdf"}}),
            "Not allowed to open path /home/user/report.pdf");
  EXPECT_EQ(open("main", "open_path", {{"path", "/tmp/x"}, {"with", "sh"}}), "Not allowed to open path /tmp/x with sh");
  // The fourth argument gives a remote origin for the calling page, and the ACL refuses such pages
  // before the url is looked at.
  EXPECT_EQ(rejection("main", "plugin:opener|open_url", {{"url", "https://a.example/"}}, "https://elsewhere.example/"),
            "Command plugin:opener|open_url not allowed by ACL");
  EXPECT_TRUE(launched_.empty());
}

TEST_F(OpenerTest, ScopeValuesAreConvertedOncePerScope) {
  start_opener();
  open("main", "open_url", {{"url", "tel:1"}});
  open("main", "open_url", {{"url", "tel:2"}});
  open("splash", "open_url", {{"url", "tel:3"}});
  // Two calls from main and one from splash leave two command-scope slots, each holding the opener
  // scope once, and one converted plugin-wide scope, so repeated calls reuse the converted values.
  fw::Harness::inspect_checker(app(), [](const fw::acl::AccessChecker& checker) {
    ASSERT_EQ(checker.command_scope_cache().size(), 2u);
    for (const auto& [id, slot] : checker.command_scope_cache()) EXPECT_EQ(slot.count("opener"), 1u) << id;
    EXPECT_EQ(checker.plugin_scope_cache().at("opener").size(), 1u);
  });
}

TEST_F(OpenerTest, DenyValuesWinAndBindOnlyTheirCallers) {
  fw::AppContext ctx = context_with_child_window();
  fw::acl::AccessTable table = config::access_table(config::granted_commands());
  table.command_scopes.at(1).deny.push_back({{"url", "bitcoin:bad*"}});  // id 1: "main" alone
  // A plugin-wide deny applies to every caller and overrides splash's own allow.
  table.plugin_scopes.at("opener").deny.push_back({{"url", "https://evil.example/*"}});
  ctx.access_checker = std::make_unique<fw::acl::AccessChecker>(config::permission_catalog(), std::move(table));
  start_opener(std::move(ctx));
  EXPECT_EQ(open("main", "open_url", {{"url", "bitcoin:bad1"}}), "Not allowed to open url bitcoin:bad1");
  EXPECT_EQ(open("splash", "open_url", {{"url", "bitcoin:bad1"}}), "<resolved null>");
  EXPECT_EQ(open("splash", "open_url", {{"url", "https://evil.example/x"}}), "Not allowed to open url https://evil.example/x");
}

TEST_F(OpenerTest, AnUnreadableScopeValueRejectsTheCallAndKeepsNoSlot) {
  fw::AppContext ctx = context_with_child_window();
  fw::acl::AccessTable table = config::access_table(config::granted_commands());
  // A url of 7 is not text, so this scope entry cannot be converted.
  table.plugin_scopes.at("opener").allow.push_back({{"url", 7}});
  ctx.access_checker = std::make_unique<fw::acl::AccessChecker>(config::permission_catalog(), std::move(table));
  start_opener(std::move(ctx));
  std::string reply = open("main", "open_url", {{"url", "tel:1"}});
  // rfind(…, 0) == 0 checks that the reply begins with the quoted text.
  EXPECT_EQ(reply.rfind("invalid opener scope entry {\"url\":7}", 0), 0u) << reply;
  fw::Harness::inspect_checker(app(), [](const fw::acl::AccessChecker& checker) {
    // The failed conversion is not cached, so every call tries again and is refused again.
    EXPECT_EQ(checker.plugin_scope_cache().count("opener"), 0u);
  });
}

}  // namespace

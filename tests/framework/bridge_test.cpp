// The command bridge's order of checks and its replies, on the configured access table.
#include "framework/app/invoke.hpp"
#include "framework/app/page_calls.hpp"
#include "framework/ipc/diagnostics.hpp"
#include "framework/ipc/message.hpp"
#include "framework/ipc/run_key.hpp"

#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

using testing_support::AppFixture;

// Adds two plugin services and a catch-all handler with four kinds of reply, which the tests below
// drive.
class BridgeTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    builder_.add_service(fw::make_global_shortcut_service()).add_service(fw::make_notification_service());
    builder_.invoke_handler([this](fw::Invocation inv) {
      if (inv.message.command == "forget") return true;  // takes the call and drops it unanswered
      if (inv.message.command == "hold") {  // answered later by the test
        held_.push_back(inv.resolver);
        return true;
      }
      // Returning false means the handler did not take the command, and the bridge answers that
      // the command was not found.
      if (inv.message.command != "greet") return false;
      // Only a string name gets "hi"; a missing or non-string name gets "not a name".
      auto name = fw::arg_value(inv, "name");
      inv.resolver.resolve(name && name->is_string() ? "hi" : "not a name");
      return true;
    });
  }
  fw::Builder builder_ = fw::default_builder();
  // Resolvers for "hold" calls, kept so a test can answer them after a reload or a navigation.
  std::vector<fw::Resolver> held_;
};

TEST_F(BridgeTest, RepliesInTheOrderOfItsChecks) {
  start(builder_);
  // In order: app commands allowed by the table resolve; others fail the ACL; a command that
  // passes the ACL but has no handler, an unknown plugin, a plugin name in the wrong case or a
  // trailing space, a dropped resolver, and unknown commands each get their own reply.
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
      {"main", "greet", "<resolved \"not a name\">"},
      {"main", "Greet", "Command Greet not found"},
      {"main", "forget", "the command ended without an answer"},
      {"main", "unknown_command", "Command unknown_command not found"},
  };
  // Every call comes from the frontend origin; the failure output names the window and the
  // command.
  for (const auto& c : cases) EXPECT_EQ(rejection(c.label, c.command), c.expected) << c.label << " " << c.command;
}

TEST_F(BridgeTest, PagesOffTheFrontendOriginAreRemote) {
  start(builder_);
  // Addresses that only look like the frontend origin, for example by a prefix, a user part, a
  // trailing dot, a different port, scheme or case, count as remote.
  for (const char* url : {"about:blank", "data:text/html,hello", "https://app.selvarin.example:8443/",
                          "http://app.selvarin.example/", "https://evil.example/?https://app.selvarin.example/",
                          "https://app.selvarin.example@evil.example/", "https://app.selvarin.example./",
                          "https://evil.example\\@app.selvarin.example/", "https://app.selvarin.example%2eevil.example/",
                          "https://[::1]/", "wss://app.selvarin.example/", "selvarin://LOCALHOST/",
                          "https://app.selvarin.example.evil.example/", "https://app.selvarin.exampl\te.evil/"}) {
    // A remote page is refused the plugin commands the table grants to the frontend.
    EXPECT_EQ(rejection("main", "plugin:app|version", fw::Json::object(), url),
              "Command plugin:app|version not allowed by ACL")
        << url;
    // The app's own command still answers remote pages, since app commands are not checked by
    // default.
    EXPECT_EQ(rejection("main", "greet", {{"name", "x"}}, url), "<resolved \"hi\">") << url;
  }
  // The engine commits these addresses with their characters unescaped.
  for (const char* url : {"https://app.selvarin.example/any/path?x=1", "https://APP.selvarin.example:443/",
                          "selvarin://localhost/index.html", "https://app.selvarin.example/?q=a|b",
                          "https://app.selvarin.example/?q={x}", "https://app.selvarin.example/?q=a^b",
                          "https://app.selvarin.example/?q=[1]", "https://app.selvarin.example/?q=a`b",
                          "https://app.selvarin.example/a|b/", "https://app.selvarin.example/x%ZZ",
                          "https://app.selvarin.example/?q=%"})
    EXPECT_EQ(rejection("main", "plugin:app|version", fw::Json::object(), url), "<resolved \"0.3.1\">") << url;
}

// A call with the wrong key gets no reply and one stderr line, which quotes the received key and
// never the run key.
TEST_F(BridgeTest, AWrongKeyIsDroppedWithoutReplyAndWithoutShowingTheRunKey) {
  start(builder_);
  testing::internal::CaptureStderr();
  fw::Json msg = {{"id", 7}, {"cmd", "greet"}, {"key", "not-the-key"}, {"payload", fw::Json::object()}};
  backend().page_send("main", msg.dump(), frontend_url());
  harness().run_until_idle();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(reply("main", 7).has_value());
  EXPECT_NE(err.find("not-the-key"), std::string::npos);
  EXPECT_EQ(err.find(fw::Harness::run_key(app())), std::string::npos);
  // Exactly one line per dropped message.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(BridgeTest, MalformedMessagesAreIgnoredWithOneLineAndTheLoopGoesOn) {
  start(builder_);
  const std::string key = fw::Harness::run_key(app());
  // Each body fails a different check: not JSON, not an object, no id, a negative id, a non-string
  // cmd, no key, bad base64, bytes together with a payload, and one byte over the size limit.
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
    // Each bad message produces exactly one stderr line, and the loop survives all of them.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << body.substr(0, 60);
  }
  // After all of them, a valid call still resolves.
  EXPECT_EQ(rejection("main", "greet", {{"name", "x"}}), "<resolved \"hi\">");
}

TEST_F(BridgeTest, DeepMessagesAreRefusedBeforeTheyAreBuilt) {
  start(builder_);
  const std::string key = fw::Harness::run_key(app());
  // The message is one level, its payload a second, then `depth` nested arrays or objects.
  auto greet_nested = [&](uint64_t id, size_t depth, bool objects) {
    std::string name;
    // Traced: the message object is level 1 and the payload level 2, so depth d gives d+2 levels;
    // 126 reaches 128 and passes, while 127 makes 129 and is refused.
    for (size_t i = 0; i < depth; ++i) name += objects ? "{\"a\":" : "[";
    name += "1";
    for (size_t i = 0; i < depth; ++i) name += objects ? "}" : "]";
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"greet","key":")" + key + R"(","payload":{"name":)" + name + "}}";
  };
  const std::string too_deep = "message nests deeper than 128 levels";
  struct Case {
    size_t depth;
    bool objects;
    std::string expected;
  } cases[] = {
      {1, false, "<resolved \"not a name\">"},   {126, false, "<resolved \"not a name\">"},
      {126, true, "<resolved \"not a name\">"},  {127, false, too_deep},
      {127, true, too_deep},                      {128, false, too_deep},
      {20000, false, too_deep},                   {20000, true, too_deep},
  };
  // Incremented before each send, so the ids start at 101 and never repeat.
  uint64_t id = 100;
  for (const auto& c : cases) {
    backend().page_send("main", greet_nested(++id, c.depth, c.objects), frontend_url());
    harness().run_until_idle();
    auto r = reply("main", id);
    ASSERT_TRUE(r.has_value()) << c.depth;
    // Turns a reply into the same text form that the rejection helper returns.
    EXPECT_EQ((*r)["ok"] == true ? "<resolved " + (*r)["value"].dump() + ">" : (*r)["value"].get<std::string>(),
              c.expected)
        << c.depth << (c.objects ? " objects" : " arrays");
  }
  EXPECT_EQ(rejection("main", "greet", {{"name", "x"}}), "<resolved \"hi\">");
}

// A refusal is answered only when a valid id and the right key were read before the fault;
// otherwise the sender cannot be told apart from a forgery.
TEST_F(BridgeTest, RefusalsAreAnsweredWhenTheCallIsKnown) {
  start(builder_);
  const std::string key = fw::Harness::run_key(app());
  const std::string deep(5000, '[');
  struct Case {
    std::string body;
    const char* expected;  // nullptr: no reply, the call cannot be told apart from a forgery
  } cases[] = {
      {R"({"id":1,"key":")" + key + R"(","cmd":7})", "message field \"cmd\" must be a string"},
      {R"({"id":2,"key":")" + key + R"(","cmd":"greet","bytes":"***"})", "message field \"bytes\" is not valid base64"},
      {R"({"id":3,"key":")" + key + R"(","cmd":"greet","payload":)" + deep, "message nests deeper than 128 levels"},
      {R"({"id":4,"key":")" + key + R"(","cmd":"greet","payload":{)", "message is not valid JSON"},
      {R"({"id":5,"key":"forged","cmd":"greet"})", nullptr},
      {R"({"id":6,"cmd":"greet","payload":)" + deep + R"(,"key":")" + key + "\"}", nullptr},
      {R"({"key":")" + key + R"(","cmd":"greet"})", nullptr},
      {R"({"id":8,"key":")" + key + R"(","id":"eight","cmd":"greet"})", nullptr},
  };
  for (const auto& c : cases) {
    // Each case's position plus one gives the id its body carries; for bodies without a usable id,
    // no reply may exist under that number.
    const uint64_t id = static_cast<uint64_t>(&c - cases) + 1;
    testing::internal::CaptureStderr();
    backend().page_send("main", c.body, frontend_url());
    harness().run_until_idle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.body.substr(0, 60);
    auto r = reply("main", id);
    // Cases 5 to 8: a wrong key, the key arriving after the too-deep payload, no id, and an id
    // that is refused because its last value is a string.
    if (!c.expected) {
      EXPECT_FALSE(r.has_value()) << c.body.substr(0, 60);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.body.substr(0, 60);
    EXPECT_EQ((*r)["ok"], false);
    EXPECT_EQ((*r)["value"], c.expected);
  }
}

// Call ids start over in each page: a reply that comes after a reload belongs to no page, and must
// not settle the next page's call with the same id.
TEST_F(BridgeTest, AReplyReachesOnlyThePageThatMadeTheCall) {
  start(builder_);
  auto replies_since = [&](size_t from) {
    std::vector<fw::Json> out;
    const auto inbox = backend().window("main")->page_inbox;
    for (size_t i = from; i < inbox.size(); ++i)
      if (inbox[i]["kind"] == "reply") out.push_back(inbox[i]);
    return out;
  };
  auto hold = [&] {
    const fw::Json msg = {{"id", 1}, {"cmd", "hold"}, {"key", fw::Harness::run_key(app())}, {"payload", fw::Json::object()}};
    backend().page_send("main", msg.dump(), frontend_url());
    harness().run_until_idle();
  };
  // The first page makes call 1 and holds it.
  hold();
  backend().page_commit("main");  // a reload
  // After the reload, the new page makes a call with the same id, 1.
  hold();
  ASSERT_EQ(held_.size(), 2u);
  const size_t mark = backend().window("main")->page_inbox.size();
  // Answering the old page's call must not settle the new page's call 1.
  held_[0].resolve("for the old page");
  harness().run_until_idle();
  EXPECT_EQ(replies_since(mark), std::vector<fw::Json>{});

  held_[1].resolve("for the new page");
  harness().run_until_idle();
  const std::vector<fw::Json> expected = {{{"kind", "reply"}, {"id", 1}, {"ok", true}, {"value", "for the new page"}}};
  EXPECT_EQ(replies_since(mark), expected);

  // Nor does a navigation's next page get the reply of a call made before it.
  hold();
  // The navigation comes after the call and before its answer, so that answer is dropped too.
  ASSERT_TRUE(app().get_webview_window("main")->navigate(*fw::Url::parse("https://foreign.example/")).ok());
  held_[2].resolve("for the page before");
  harness().run_until_idle();
  EXPECT_EQ(replies_since(mark), expected);
}

TEST_F(BridgeTest, DiagnosticsQuoteAShortExcerptAndAFloodIsHeldBack) {
  start(builder_);
  testing::internal::CaptureStderr();
  const auto began = std::chrono::steady_clock::now();
  // The key is 65536 bytes; with the escaped newline the received key is 65537 bytes.
  const std::string long_key(1 << 16, 'k');
  for (int i = 0; i < 200; ++i)
    backend().page_send("main", R"({"id":1,"cmd":"greet","key":")" + long_key + R"(\n"})", frontend_url());
  harness().run_until_idle();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::string err = testing::internal::GetCapturedStderr();
  const auto lines = std::count(err.begin(), err.end(), '\n');
  EXPECT_GE(lines, 1);
  // At most ten lines in a burst, then five a second, plus one line of slack.
  EXPECT_LE(lines, 11 + 5 * seconds);  // a burst of ten, then five a second
  // Each line quotes only a short excerpt, so the lines average under 200 bytes.
  EXPECT_LT(err.size(), static_cast<size_t>(lines) * 200);
  EXPECT_NE(err.find(R"(received "kkkk)"), std::string::npos) << err.substr(0, 300);
  EXPECT_NE(err.find("... (65537 bytes)"), std::string::npos) << err.substr(0, 300);
}

TEST(LineBudget, AdmitsABurstThenTheRateAndCountsWhatItHeldBack) {
  using namespace std::chrono_literals;
  // Traced: the budget holds at most two lines and regains one every 100 ms.
  fw::ipc::LineBudget budget(2, 100ms);
  // The start point is an hour past the clock's zero, so no time used here lands on the zero
  // point.
  const auto t0 = fw::ipc::LineBudget::Clock::time_point{} + 1h;
  EXPECT_EQ(budget.admit("a", t0), "a");
  EXPECT_EQ(budget.admit("b", t0 + 10ms), "b");
  // The burst of two is spent, so c and d are held back and counted.
  EXPECT_EQ(budget.admit("c", t0 + 20ms), std::nullopt);
  EXPECT_EQ(budget.admit("d", t0 + 99ms), std::nullopt);
  // The first line admitted after a hold reports how many lines were held back, then the count
  // resets.
  EXPECT_EQ(budget.admit("e", t0 + 100ms), "e (2 similar lines held back)");
  EXPECT_EQ(budget.admit("f", t0 + 150ms), std::nullopt);
  EXPECT_EQ(budget.admit("g", t0 + 10s), "g (1 similar lines held back)");
  // After a long gap the budget refills only up to two lines, so i is held back.
  EXPECT_EQ(budget.admit("h", t0 + 10s), "h");
  EXPECT_EQ(budget.admit("i", t0 + 10s), std::nullopt);
}

TEST_F(BridgeTest, AppCommandsAreCheckedOnlyWhenTheTableSaysSo) {
  fw::AppContext ctx = config::build_context();
  fw::acl::AccessTable table = config::access_table(config::granted_commands());
  // With app commands checked, the table's grants decide, and greet is not among them.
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
  // The text after "plugin:" is split at the first bar; anything after a second bar is dropped,
  // and without a bar the command is empty.
  for (const auto& c : cases) {
    auto k = fw::split_service_key(c.key);
    ASSERT_TRUE(k.has_value()) << c.key;
    EXPECT_EQ(k->plugin, c.plugin);
    EXPECT_EQ(k->command, c.command);
  }
  EXPECT_FALSE(fw::split_service_key("greet").has_value());
  // The "plugin:" prefix is matched case-sensitively.
  EXPECT_FALSE(fw::split_service_key("Plugin:app|version").has_value());
}

// The reader takes each top-level member as it comes and builds only the payload: it must read a
// message as the whole document says, a member given twice by its last value.
TEST(PageMessage, IsReadAsTheWholeDocumentSays) {
  struct Case {
    std::string body;
    std::variant<fw::Payload, std::string> outcome;  // the call's payload, or the refusal
    std::optional<uint64_t> id;
  };
  const std::string not_unsigned = "message field \"id\" must be an unsigned integer";
  const std::string key_not_text = "message field \"key\" must be a string";
  // Cases cover a repeated payload where the last value wins, nested id or payload members that
  // are ignored, a missing payload read as an empty object, bytes decoded from base64, and
  // refusals that give an id only when the key was read before the fault.
  const Case cases[] = {
      {R"({"id":1,"cmd":"c","key":"k","payload":{"a":[1,{"b":null}],"c":-2.5}})",
       fw::Payload(fw::Json{{"a", {1, {{"b", nullptr}}}}, {"c", -2.5}}), 1},
      {R"({"id":2,"key":"k","cmd":"c","payload":1,"payload":{"x":2}})", fw::Payload(fw::Json{{"x", 2}}), 2},
      {R"({"id":3,"key":"k","cmd":"c","payload":"text"})", fw::Payload(fw::Json("text")), 3},
      {R"({"id":4,"key":"k","cmd":"c"})", fw::Payload(fw::Json::object()), 4},
      {R"({"id":5,"key":"k","cmd":"c","other":{"payload":3,"id":9},"payload":[]})", fw::Payload(fw::Json::array()), 5},
      {R"({"id":6,"key":"k","cmd":"c","bytes":"AAE="})", fw::Payload(fw::Bytes{0, 1}), 6},
      {R"({"id":1,"key":"k","cmd":"c","id":"2"})", not_unsigned, std::nullopt},
      {R"({"id":[1],"key":"k","cmd":"c"})", not_unsigned, std::nullopt},
      {R"({"id":1,"key":5,"cmd":"c"})", key_not_text, std::nullopt},
      {R"({"id":7,"cmd":"c","payload":{"key":"k","id":3}})", key_not_text, std::nullopt},
      {R"({"id":1,"key":"x","cmd":"c"})", std::string("mismatching run key: received \"x\""), std::nullopt},
      {R"({"id":8,"key":"k","cmd":{"a":1}})", std::string("message field \"cmd\" must be a string"), 8},
      {R"({"id":9,"key":"k","cmd":"c","bytes":[1]})", std::string("message field \"bytes\" must be a base64 string"), 9},
      {R"({"id":10,"key":"k","cmd":"c","payload":{)", std::string("message is not valid JSON"), 10},
      {R"({"key":"k","id":11,"cmd":"c","payload":{}} x)", std::string("message is not valid JSON"), 11},
      {R"({"id":12,"cmd":"c","payload":{})", std::string("message is not valid JSON"), std::nullopt},
      {R"([{"id":1,"key":"k"}])", std::string("message is not a JSON object"), std::nullopt},
  };
  for (const auto& c : cases) {
    // The expected key is "k"; a key inside the payload is not the message's key, so that message
    // counts as having none.
    auto read = fw::ipc::decode_page_call(c.body, "k");
    if (const auto* payload = std::get_if<fw::Payload>(&c.outcome)) {
      const auto* call = std::get_if<fw::ipc::PageCall>(&read);
      ASSERT_NE(call, nullptr) << c.body << ": " << std::get<fw::ipc::RefusedCall>(read).reason;
      EXPECT_EQ(call->id, c.id) << c.body;
      EXPECT_EQ(call->command, "c") << c.body;
      EXPECT_EQ(call->payload, *payload) << c.body;
    } else {
      const auto* refused = std::get_if<fw::ipc::RefusedCall>(&read);
      ASSERT_NE(refused, nullptr) << c.body;
      EXPECT_EQ(refused->reason, std::get<std::string>(c.outcome)) << c.body;
      EXPECT_EQ(refused->id, c.id) << c.body;
    }
  }
}

// Each run key is 32 lowercase hex characters, and two calls give different keys.
TEST(RunKey, IsFreshRandomHex) {
  std::string a = fw::ipc::make_run_key(), b = fw::ipc::make_run_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace

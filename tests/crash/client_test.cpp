/*
 * Exercises the crash-report client end to end against a loopback HTTPS server that records each
 * request. Each test builds the DSN from the server's port, binds a client with init, reports
 * panics or messages, then lets the guard go; the guard must deliver or give up on what is queued
 * before it returns. The fixture's options trust the test certificate. with_client captures
 * standard error around the guard's whole lifetime, so a test can check both the requests that
 * arrived and every line the client printed, including those printed at release.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "framework/base/json.hpp"
#include "framework/base/panic.hpp"
#include "framework/crash/client.hpp"
#include "tests/crash/https_server.hpp"

namespace fw::crash {
namespace {

using crash_test::HttpsServer;
using crash_test::Request;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The two halves of every DSN the tests build; the tests expect them back in the auth header and
// in the request target.
constexpr const char* public_key = "5f0c8e2a9b7d4c1e8a3f6b2d0e9c7a41";
constexpr const char* project_id = "4711084230651729";

class ScopedEnv {
 public:
  // setenv with overwrite 1 replaces any value the machine already had. Only the pointer is kept,
  // so name must outlive the object, which the string literals used here do.
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

std::vector<Json> events(const std::vector<Request>& requests) {
  std::vector<Json> out;
  for (const auto& r : requests) out.push_back(Json::parse(r.body));
  return out;
}

// Returns each newline-terminated line without its newline. Text after the last newline is
// dropped, so "a\nb" gives {"a"} and "" gives nothing, which lets the tests count printed lines
// exactly.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at));
  return out;
}

class CrashClient : public ::testing::Test {
 protected:
  static std::string dsn_for(const HttpsServer& server) {
    return "https://" + std::string(public_key) + "@127.0.0.1:" + std::to_string(server.port()) + "/" + project_id;
  }

  static Options trusting_options() {
    Options o;
    // The server presents the self-signed test certificate, so verification passes only with that
    // certificate named as the trusted authority. VerifiesTheServersCertificate clears this field
    // to see the other outcome.
    o.trusted_ca_file = crash_test::certificate().cert_file;
    o.https_proxy = "";  // loopback, whatever proxy the machine has
    return o;
  }

  // Runs body with a client bound to server and returns what went to standard error, guard release included.
  template <class Body>
  static std::string with_client(const HttpsServer& server, Options options, Body body) {
    ::testing::internal::CaptureStderr();
    {
      // The guard lives only within this block, so its release, including any waiting for queued
      // events, ends before the captured output is read.
      Guard guard = init(dsn_for(server), std::move(options));
      body();
    }
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(CrashClient, ReportedPanicArrivesWithItsFieldsAndHeaders) {
  // Here the release and environment come from the environment; the next test shows that options
  // take precedence.
  ScopedEnv release("SELVARIN_RELEASE", "selvarin@0.3.1+test");
  ScopedEnv environment("SELVARIN_ENVIRONMENT", "staging");
  HttpsServer server;
  std::string location;
  with_client(server, trusting_options(), [&] {
    // The report is made on a thread of its own, so the reported thread name is the one set there
    // rather than the test's. Joining inside the body queues the report before the guard is
    // released.
    std::thread([&] {
      set_thread_name("context builder");
      try {
        panic("literal does not parse");
      } catch (const Panic& p) {
        // Kept to compare with the event's location field, which is filled from the same panic.
        location = p.location();
        report_panic(p);
      }
    }).join();
  });

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Request& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/" + std::string(project_id) + "/events");
  EXPECT_EQ(r.headers.at("x-selvarin-auth"), "key=" + std::string(public_key) + ", client=fw-crash/1.0.0");
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  EXPECT_EQ(r.headers.at("user-agent"), "fw-crash/1.0.0");

  // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
  // NUL-terminated even if it is cut short.
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  Json e = Json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& item : e.items()) keys.push_back(item.key());
  // ElementsAre needs exactly these nine keys in this order, so any added or missing field fails;
  // the list is in alphabetical order.
  EXPECT_THAT(keys, ::testing::ElementsAre("environment", "event_id", "level", "location", "message", "release",
                                           "server_name", "thread", "timestamp"));
  // The id is 32 lowercase hex digits; the retry test relies on it staying the same across
  // resends.
  EXPECT_THAT(e["event_id"].get<std::string>(), MatchesRegex("[0-9a-f]{32}"));
  EXPECT_THAT(e["timestamp"].get<std::string>(),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"));
  EXPECT_EQ(e["level"], "fatal");
  EXPECT_EQ(e["message"], "literal does not parse");
  EXPECT_EQ(e["thread"], "context builder");
  EXPECT_EQ(e["location"], location);
  EXPECT_EQ(e["release"], "selvarin@0.3.1+test");
  EXPECT_EQ(e["environment"], "staging");
  EXPECT_EQ(e["server_name"], host);
}

TEST_F(CrashClient, MessageCarriesTheCallersLevelAndTheGivenOptions) {
  // Set so the test can show that options.release wins over the environment: the event carries
  // "r1".
  ScopedEnv release("SELVARIN_RELEASE", "from the environment");
  HttpsServer server;
  Options options = trusting_options();
  options.release = "r1";
  options.environment = "e1";
  options.server_name = "s1";
  set_thread_name("main");
  // The byte 0xFF cannot occur in UTF-8, so the client must turn it into U+FFFD, whose UTF-8 form
  // is the three bytes checked below.
  with_client(server, options, [] { capture_message("warning", "disk \xff full"); });

  auto sent = events(server.requests());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["level"], "warning");
  EXPECT_EQ(sent[0]["message"], "disk \xEF\xBF\xBD full");  // not UTF-8: replaced, not lost
  EXPECT_EQ(sent[0]["thread"], "main");
  EXPECT_EQ(sent[0]["release"], "r1");
  EXPECT_EQ(sent[0]["environment"], "e1");
  EXPECT_EQ(sent[0]["server_name"], "s1");
  // A plain message has no panic behind it, so the event has no location key at all rather than an
  // empty one.
  EXPECT_FALSE(sent[0].contains("location"));
}

TEST_F(CrashClient, PanicsBecomeEventsOnlyWhileBoundWithDefaultIntegrations) {
  HttpsServer server;
  Options quiet = trusting_options();
  // Without default integrations report_panic sends nothing, but capture_message still does.
  quiet.default_integrations = false;
  auto report = [](const char* message) {
    try {
      panic(message);
    } catch (const Panic& p) {
      report_panic(p);
    }
  };
  with_client(server, quiet, [&] {
    report("not an event");
    capture_message("info", "an event");
  });
  with_client(server, trusting_options(), [&] { report("an event too"); });
  ::testing::internal::CaptureStderr();
  // After the last guard is gone, neither call may send. Anything they print is captured and
  // thrown away so it stays out of the test output.
  report("after release");
  capture_message("info", "after release");
  ::testing::internal::GetCapturedStderr();

  auto sent = events(server.requests());
  // Of the five calls, only the message under quiet options and the panic under default options
  // arrive, in that order.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["message"], "an event");
  EXPECT_EQ(sent[1]["message"], "an event too");
}

TEST_F(CrashClient, MovedGuardReleasesOnce) {
  HttpsServer server;
  ::testing::internal::CaptureStderr();
  {
    Guard first = init(dsn_for(server), trusting_options());
    // After the move only second owns the client, so it alone releases at the end of the block.
    // Nothing printed and exactly one request show that the release ran once.
    Guard second = std::move(first);
    capture_message("info", "moved");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CrashClient, RetriesBusyAndFailingServersUntilDelivered) {
  // Each script is answered in order, then with 200: {500, 502} gives three requests, and the
  // third is delivered.
  const std::vector<int> scripts[] = {{503}, {429}, {500, 502}};
  for (const auto& statuses : scripts) {
    SCOPED_TRACE(::testing::PrintToString(statuses));
    HttpsServer server;
    server.script(statuses);
    std::string err = with_client(server, trusting_options(), [] { capture_message("error", "retried"); });

    auto sent = events(server.requests());
    ASSERT_EQ(sent.size(), statuses.size() + 1);
    // Every attempt resends the same event, so all bodies share the first one's event_id; a
    // successful retry prints nothing.
    for (const auto& e : sent) EXPECT_EQ(e["event_id"], sent[0]["event_id"]);
    EXPECT_EQ(err, "");
  }
}

TEST_F(CrashClient, OtherAnswersDropTheEventWithOneLine) {
  HttpsServer server;
  // Only the first answer is 400, so "rejected" is dropped without a retry and "accepted" gets the
  // default 200.
  server.script({400});
  std::string err = with_client(server, trusting_options(), [] {
    capture_message("error", "rejected");
    capture_message("error", "accepted");
  });

  auto sent = events(server.requests());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["message"], "rejected");
  EXPECT_EQ(sent[1]["message"], "accepted");
  auto err_lines = lines(err);
  // The drop is reported on one line that names the event and the status.
  ASSERT_EQ(err_lines.size(), 1u) << err;
  EXPECT_THAT(err_lines[0], HasSubstr(sent[0]["event_id"].get<std::string>()));
  EXPECT_THAT(err_lines[0], HasSubstr("HTTP 400"));
}

TEST_F(CrashClient, FullQueueDropsTheOldest) {
  HttpsServer server;
  // Held answers keep event 0 in flight, so the following events can only queue.
  server.hold_answers();
  Options options = trusting_options();
  // This is long enough for the guard's release to deliver the hundred queued events once answers
  // are let go.
  options.shutdown_timeout = std::chrono::seconds(30);
  std::string err = with_client(server, options, [&] {
    capture_message("info", "0");
    // Waiting for the first request makes sure event 0 has left the queue before the others fill
    // it.
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
    // Event 0 is in flight; 1 to 100 fill the queue, and 101 to 104 push out 1 to 4.
    for (int i = 1; i <= 104; ++i) capture_message("info", std::to_string(i));
    // Answers are released inside the body so that the guard's release finds a server that
    // answers.
    server.release_answers();
  });

  std::vector<std::string> messages;
  for (const auto& e : events(server.requests())) messages.push_back(e["message"]);
  std::vector<std::string> expected = {"0"};
  // The expected messages are event 0 and events 5 to 104, 101 in all, in the order they were
  // captured.
  for (int i = 5; i <= 104; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(messages, expected);
  EXPECT_THAT(err, HasSubstr("4 events dropped because the queue was full"));
}

TEST_F(CrashClient, FlushGivesUpOnAServerThatNeverAnswers) {
  // A silent server accepts the connection and never answers, so the event can only time out.
  HttpsServer server(HttpsServer::Mode::silent);
  auto started = std::chrono::steady_clock::now();
  std::string err = with_client(server, trusting_options(), [] { capture_message("error", "never answered"); });
  auto took = std::chrono::steady_clock::now() - started;

  // With the default options, the release must give up within this bound instead of waiting for an
  // answer.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_THAT(err, HasSubstr("gave up on 1 event not sent within the shutdown timeout"));
}

TEST_F(CrashClient, VerifiesTheServersCertificate) {
  struct Case {
    const char* name;
    bool accept_invalid_certs;
    bool delivered;
  };
  for (const auto& c : {Case{"verified against the system's authorities", false, false},
                        Case{"verification switched off", true, true}}) {
    SCOPED_TRACE(c.name);
    HttpsServer server;
    Options options = trusting_options();
    // Without the test certificate only the system's authorities are consulted, and the
    // self-signed certificate is not among them.
    options.trusted_ca_file.reset();
    options.accept_invalid_certs = c.accept_invalid_certs;
    std::string err = with_client(server, options, [] { capture_message("error", "certificate"); });

    EXPECT_EQ(server.requests().size(), c.delivered ? 1u : 0u);
    // A refused certificate drops the event with one printed line; switching verification off
    // delivers it silently.
    EXPECT_EQ(lines(err).size(), c.delivered ? 0u : 1u) << err;
  }
}

TEST_F(CrashClient, SampleRateZeroSendsNothing) {
  HttpsServer server;
  Options options = trusting_options();
  // With a rate of zero, none of the three calls below may produce a request.
  options.sample_rate = 0.0;
  with_client(server, options, [] {
    for (int i = 0; i < 3; ++i) capture_message("error", "sampled out");
  });
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace fw::crash

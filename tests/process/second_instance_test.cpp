/*
 * Runs the real headless program as the instance and sends it second starts, raw socket frames and
 * crafted folders, to check the single-instance rendezvous. Each test works in the fixture's
 * private runtime folder, where the instance listens on the kRendezvousSocket socket beside a lock
 * file. A process holding that lock with flock counts as the running instance. Second starts run
 * to their end, and their exit code and output are compared with the instance's output, which
 * handover_lines filters down to the hand-over lines. Other tests speak the frame protocol through
 * the single-instance helpers, or change XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME to check where
 * the rendezvous and data folders are made and with which permissions.
 */
#include <linux/securebits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <map>

#include "framework/services/single-instance/instance_message.hpp"
#include "framework/services/single-instance/listener.hpp"
#include "framework/services/single-instance/rendezvous.hpp"
#include "tests/process/instance_fixture.hpp"

namespace process_test {
namespace {

namespace fs = std::filesystem;
namespace si = fw::single_instance;

// The message kind the instance accepts; a frame of another kind, as in the malformed-message
// test, is expected to be ignored.
constexpr std::string_view kKind = "com.dunakest-sic";
// The user id the forked child switches to; the instance's refusal line is expected to name this
// same id.
constexpr uid_t kNobody = 65534;

// "P" stands for the program path, quoted; everything else is literal.
std::string with_program(std::string text) {
  // Searches again from the start after each replacement, so every quoted P in a line is replaced;
  // for example ["P", "x"] becomes the program path in quotes followed by "x".
  for (size_t at; (at = text.find("\"P\"")) != std::string::npos;) text.replace(at, 3, "\"" + kHeadless + "\"");
  return text;
}

// The lines of the second-instance path in the primary's output, in order.
std::vector<std::string> handover_lines(const std::vector<std::string>& out) {
  // None of the four prefixes begins another, so each line is picked at most once, and lines keep
  // their output order, which the expected lists rely on.
  std::vector<std::string> picked;
  for (const auto& line : out)
    for (std::string_view prefix : {"a new app instance", "New instance args", "Forwarding Deep Link", "{\"event\""})
      if (line.starts_with(prefix)) picked.push_back(line);
  return picked;
}

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than sun_path holds, so the zeroed struct keeps a terminating
  // zero.
  path.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
  return addr;
}

// Sends raw bytes to the running instance; true when it answered, false when it closed unanswered.
bool send_raw(const fs::path& socket_path, const std::string& bytes, bool close_early = false) {
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(s, 0);
  // The receive timeout bounds the wait for an answer; a timeout leaves recv with neither data nor
  // a reset, which the check below reports.
  timeval limit{.tv_sec = 10, .tv_usec = 0};
  EXPECT_EQ(::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  const sockaddr_un addr = address_of(socket_path);
  EXPECT_EQ(::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  // Shutting the write side lets the instance see the end of a shortened frame instead of waiting
  // for the rest of it.
  if (close_early) ::shutdown(s, SHUT_WR);
  char answer = 0;
  const ssize_t got = ::recv(s, &answer, 1, 0);
  // Refused with our bytes still unread, the connection is reset rather than closed.
  EXPECT_TRUE(got >= 0 || errno == ECONNRESET) << "no reply and no close within 10 s";
  ::close(s);
  // One byte read means the instance answered; a close (0) or a reset (-1) both count as
  // unanswered.
  return got == 1;
}

struct HandoverCase {
  const char* name;
  std::vector<std::string> args;
  // Each line goes through with_program first and must match in the order handover_lines keeps.
  std::vector<std::string> expected;  // see with_program
};

class SecondStart : public InstanceTest, public testing::WithParamInterface<HandoverCase> {};

// The second start must exit 0 with no output of its own, and the instance must print exactly the
// expected hand-over lines.
TEST_P(SecondStart, HandsOverItsCommandLineAndEnds) {
  // start_primary waits for the socket and the backend task line, so the second start finds an
  // instance that already listens.
  start_primary();
  Ended second = run_second(GetParam().args);
  EXPECT_TRUE(ended_with_code(second, 0));
  // It never reached its own set-up (which would print the backend task) nor wrote anything else.
  EXPECT_EQ(second.out, std::vector<std::string>{});
  EXPECT_EQ(second.err, std::vector<std::string>{});
  // The answer comes only after delivery, so everything is written by the time the second ends.
  std::vector<std::string> expected;
  for (const auto& line : GetParam().expected) expected.push_back(with_program(line));
  EXPECT_EQ(handover_lines(read_lines(out_of("primary"))), expected);
}

// Builds the first expected line around a quoted argument list; defined for this instantiation
// only.
#define LINE1(list) "a new app instance was opened with " list " and the deep link event was already triggered"
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SecondStart,
    testing::Values(
        HandoverCase{"NoArguments", {}, {LINE1(R"(["P"])"), R"(New instance args: ["P"])"}},
        HandoverCase{"OneLink",
                     {"zrl-web://open/item?id=7"},
                     {R"({"event":"deep-link://new-url","payload":["zrl-web://open/item?id=7"]})",
                      LINE1(R"(["P", "zrl-web://open/item?id=7"])"),
                      R"(New instance args: ["P", "zrl-web://open/item?id=7"])",
                      "Forwarding Deep Link: zrl-web://open/item?id=7",
                      R"({"event":"app:deep-link-received","payload":"zrl-web://open/item?id=7"})"}},
        HandoverCase{"TwoLinks",
                     {"zrl-web://first", "zrl-web://second"},
                     {LINE1(R"(["P", "zrl-web://first", "zrl-web://second"])"),
                      R"(New instance args: ["P", "zrl-web://first", "zrl-web://second"])",
                      "Forwarding Deep Link: zrl-web://first",
                      R"({"event":"app:deep-link-received","payload":"zrl-web://first"})"}},
        HandoverCase{"WebAddress",
                     {"https://example.com/page?q=1"},
                     {LINE1(R"(["P", "https://example.com/page?q=1"])"),
                      R"(New instance args: ["P", "https://example.com/page?q=1"])",
                      "Forwarding Deep Link: https://example.com/page?q=1",
                      R"({"event":"app:deep-link-received","payload":"https://example.com/page?q=1"})"}},
        HandoverCase{"SchemeInCapitals",
                     {"ZRL-WEB://Open/Item"},
                     {R"({"event":"deep-link://new-url","payload":["zrl-web://open/Item"]})",
                      LINE1(R"(["P", "ZRL-WEB://Open/Item"])"), R"(New instance args: ["P", "ZRL-WEB://Open/Item"])",
                      "Forwarding Deep Link: ZRL-WEB://Open/Item",
                      R"({"event":"app:deep-link-received","payload":"ZRL-WEB://Open/Item"})"}},
        HandoverCase{"WindowsPath",
                     {R"(C:\Users\Me\My "File".txt)"},
                     {LINE1(R"(["P", "C:\\Users\\Me\\My \"File\".txt"])"),
                      R"(New instance args: ["P", "C:\\Users\\Me\\My \"File\".txt"])"}},
        HandoverCase{"InvalidUtf8AndControlCharacters",
                     {"caf\xe9\tx"},
                     {LINE1(R"(["P", "caf)" "\xEF\xBF\xBD" R"(\tx"])"),
                      R"(New instance args: ["P", "caf)" "\xEF\xBF\xBD" R"(\tx"])"}}),
    [](const testing::TestParamInfo<HandoverCase>& info) { return std::string(info.param.name); });
#undef LINE1

// The lock file exists but nobody holds it, and the socket file has no listener; the instance must
// still start and serve a second start.
TEST_F(InstanceTest, StaleLockAndSocketOfACrashedInstanceDoNotBlock) {
  {
    // What a killed instance leaves: the lock file and a socket nobody listens on.
    int lock = ::open((runtime_dir() / "com.dunakest-sim").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ::close(lock);
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = address_of(runtime_dir() / kRendezvousSocket);
    // Closing the socket without listening leaves the socket file in place with nothing accepting
    // on it.
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
  }
  start_primary();
  Ended second = run_second({"zrl-web://after-crash"});
  EXPECT_TRUE(ended_with_code(second, 0));
  EXPECT_EQ(count_lines_starting(read_lines(out_of("primary")), "Forwarding Deep Link: zrl-web://after-crash"), 1u);
}

// Two starts race for the rendezvous. Exactly one must end with code 0, and the other must keep
// running and forward the ended one's link once.
TEST_F(InstanceTest, SimultaneousStartsLeaveOneInstanceWithTheOthersCommandLine) {
  Child& a = start({"zrl-web://a"}, "a");
  Child& b = start({"zrl-web://b"}, "b");
  std::optional<int> a_status, b_status;
  ASSERT_TRUE(eventually([&] {
    // wait_for(0ms) checks without waiting; a status is only asked for until one has been kept.
    if (!a_status) a_status = a.wait_for(0ms);
    if (!b_status) b_status = b.wait_for(0ms);
    return a_status || b_status;
  }));
  ASSERT_FALSE(a_status && b_status) << "both ended";
  const bool a_ended = a_status.has_value();
  const int status = a_ended ? *a_status : *b_status;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Child& survivor = a_ended ? b : a;
  // The pause lets running() catch a survivor that ends shortly after the hand-over.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(survivor.running());
  const std::string other = a_ended ? "a" : "b";
  // The file read is the survivor's: when a ended, it is b's file, and the link counted is a's.
  EXPECT_EQ(count_lines_starting(read_lines(out_of(a_ended ? "b" : "a")), "Forwarding Deep Link: zrl-web://" + other), 1u);
}

// Waits up to 60 s for 19 of the 20 starts to end, each with code 0. The one left must be running
// and must have forwarded every other start's link exactly once, and never its own.
TEST_F(InstanceTest, TwentySimultaneousStartsLeaveOneInstanceWithEveryOtherLink) {
  constexpr int kStarts = 20;
  std::vector<Child*> starts;
  // Each link ends in "/", so that counting by prefix for start-1 does not also match start-10 to
  // start-19.
  for (int i = 0; i < kStarts; ++i) starts.push_back(&start({"zrl-web://start-" + std::to_string(i) + "/"}, "s" + std::to_string(i)));
  std::map<int, int> ended;  // index -> wait status
  ASSERT_TRUE(eventually([&] {
    for (int i = 0; i < kStarts; ++i)
      if (!ended.contains(i))
        if (auto status = starts[static_cast<size_t>(i)]->wait_for(0ms)) ended[i] = *status;
    // kStarts - 1 is 19; with one start expected to stay running, success means exactly 19 kept
    // statuses.
    return ended.size() == kStarts - 1;
  }, 60s)) << ended.size() << " of " << kStarts - 1 << " ended";
  // Stays -1 only if no start was left without a status, which the assertion below stops.
  int survivor = -1;
  for (int i = 0; i < kStarts; ++i) {
    if (!ended.contains(i)) {
      survivor = i;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(ended[i]) && WEXITSTATUS(ended[i]) == 0) << "start " << i << ": " << ended[i] << " "
                                                                     << read_file(err_of("s" + std::to_string(i)));
  }
  ASSERT_GE(survivor, 0);
  EXPECT_TRUE(starts[static_cast<size_t>(survivor)]->running());
  const auto lines = read_lines(out_of("s" + std::to_string(survivor)));
  // The survivor's own link must be absent; each of the other 19 links must appear once.
  for (int i = 0; i < kStarts; ++i)
    EXPECT_EQ(count_lines_starting(lines, "Forwarding Deep Link: zrl-web://start-" + std::to_string(i) + "/"), i == survivor ? 0u : 1u) << i;
}

// Connections that send nothing hold no real second start up, however many there are.
TEST_F(InstanceTest, SilentConnectionsDoNotBlockASecondStart) {
  start_primary();
  const fs::path socket = runtime_dir() / kRendezvousSocket;
  // Two rounds, 3 and then 200 silent connections, each round followed by a real second start
  // while they are held.
  for (int silent : {3, 200}) {
    std::vector<int> held;
    for (int i = 0; i < silent; ++i) {
      int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(s, 0);
      const sockaddr_un addr = address_of(socket);
      // The backlog may be full for a moment; the listener drains it.
      ASSERT_TRUE(eventually([&] { return ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0; }));
      held.push_back(s);
    }
    const std::string link = "zrl-web://past-" + std::to_string(silent);
    // A second start that nobody answers gives up within 5 seconds with exit code 1.
    Ended second = run_second({link}, "second-" + std::to_string(silent));
    // On failure, the second start's first error line is shown.
    EXPECT_TRUE(ended_with_code(second, 0)) << silent << " " << (second.err.empty() ? "" : second.err[0]);
    EXPECT_EQ(count_lines_starting(read_lines(out_of("primary")), "Forwarding Deep Link: " + link), 1u);
    // The connections are closed only after the checks, so they stayed open through the whole
    // second start.
    for (int s : held) ::close(s);
  }
}

// A sender that stops waiting before it confirmed (as one past its deadline does, exiting with an
// error) never has its command line delivered.
TEST_F(InstanceTest, AMessageWhoseSenderGaveUpIsNotDelivered) {
  // The frame is well formed and of the instance's kind, so only the missing confirmation can keep
  // it from being delivered.
  start_primary();
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = address_of(runtime_dir() / kRendezvousSocket);
  ASSERT_EQ(::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  const std::string frame = si::encode_instance_message(kKind, {.args = {"/p", "zrl-web://gave-up"}, .cwd = "/"});
  ASSERT_TRUE(si::send_all(s, frame, si::Clock::now() + 10s).ok());
  // The instance answers kQueued and then kReady; the test reads both and closes the socket
  // without sending anything further.
  for (char expected : {si::kQueued, si::kReady}) {
    auto got = si::read_byte(s, si::Clock::now() + 10s);
    ASSERT_TRUE(got.ok() && *got == std::optional<char>(expected)) << expected;
  }
  ::close(s);
  // A later real start shows the instance still serves after the abandoned connection.
  Ended second = run_second({"zrl-web://after-give-up"});
  EXPECT_TRUE(ended_with_code(second, 0));
  const std::string out = read_file(out_of("primary"));
  EXPECT_NE(out.find("Forwarding Deep Link: zrl-web://after-give-up"), std::string::npos);
  // "gave-up" must not appear anywhere in the instance's output, not only in forwarding lines.
  EXPECT_EQ(out.find("gave-up"), std::string::npos);
}

TEST_F(InstanceTest, NoAnswerWithinFiveSecondsEndsWithCodeOne) {
  // A fake running instance: it holds the lock and takes the connection but never answers.
  int lock = ::open((runtime_dir() / "com.dunakest-sim").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  // The lock is held exclusively, so the second start finds an instance holding it and connects to
  // this listener, which never answers.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = address_of(runtime_dir() / kRendezvousSocket);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  Child second(launch(kHeadless, {"zrl-web://x", "two words"}, "second"));
  pollfd incoming{listener, POLLIN, 0};
  // Waits up to 10 s for the second start to connect.
  ASSERT_EQ(::poll(&incoming, 1, 10000), 1) << "the second start never connected: " << read_file(err_of("second"));
  int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0);
  // The fixed-size prefix, expected to be 4 bytes, is read first. frame_body_length gives the body
  // size from it, and MSG_WAITALL makes each recv wait for the full count.
  std::string frame(si::kFramePrefixBytes, '\0');
  ASSERT_EQ(::recv(connection, frame.data(), frame.size(), MSG_WAITALL), 4);
  auto length = si::frame_body_length(frame);
  ASSERT_TRUE(length.ok());
  std::string body(*length, '\0');
  ASSERT_EQ(::recv(connection, body.data(), body.size(), MSG_WAITALL), static_cast<ssize_t>(body.size()));
  auto message = si::decode_instance_message(kKind, frame + body);
  ASSERT_TRUE(message.ok()) << message.error().message;
  // The first argument is the program path as launched, and "two words" arrives as one entry.
  EXPECT_EQ(message->args, (std::vector<std::string>{kHeadless, "zrl-web://x", "two words"}));
  // The working folder sent is the launch's, the fixture's temporary folder.
  EXPECT_EQ(message->cwd, tmp_.path().string());

  // With no answer, the second start must end by its own deadline, well inside 15 s, with exit
  // code 1 and a single error line.
  auto status = second.wait_for(15s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  auto err = read_lines(err_of("second"));
  ASSERT_EQ(err.size(), 1u);
  EXPECT_TRUE(err[0].starts_with("could not hand the command line to the running instance: no answer within 5 seconds"))
      << err[0];
  EXPECT_EQ(read_lines(out_of("second")), std::vector<std::string>{});
  ::close(connection);
  ::close(listener);
  ::close(lock);
}

TEST_F(InstanceTest, MalformedMessagesAreIgnoredAndTheInstanceKeepsServing) {
  start_primary();
  const fs::path socket = runtime_dir() / kRendezvousSocket;
  const std::string other_app = si::encode_instance_message("org.other-sic", {.args = {"/p", "zrl-web://x"}, .cwd = "/"});
  const std::string good = si::encode_instance_message(kKind, {.args = {"/p", "zrl-web://cut"}, .cwd = "/"});
  // Three bad connections: bytes that are no frame, a frame of another kind, and a good frame
  // short by its last 3 bytes. Each must be closed unanswered and logged.
  EXPECT_FALSE(send_raw(socket, "hello, is anybody there?"));
  EXPECT_FALSE(send_raw(socket, other_app));
  EXPECT_FALSE(send_raw(socket, good.substr(0, good.size() - 3), /*close_early=*/true));
  // Exactly 3 lines, one for each bad connection above.
  EXPECT_EQ(count_lines_starting(primary_err(), "ignored a malformed second-instance message: "), 3u);

  Ended second = run_second({"zrl-web://after-garbage"});
  EXPECT_TRUE(ended_with_code(second, 0));
  const auto lines = handover_lines(read_lines(out_of("primary")));
  // After the bad connections, a real second start is handed over exactly once.
  EXPECT_EQ(count_lines_starting(lines, "New instance args"), 1u);
  EXPECT_EQ(count_lines_starting(lines, "Forwarding Deep Link: zrl-web://after-garbage"), 1u);
}

// Runs as another user with its capabilities kept, so that it passes the folder's permissions and
// only the peer check can stop it. Exit codes: 0 refused, 1 answered, 2 could not become that user, 3
// could not connect.
[[noreturn]] void connect_as_nobody(const fs::path& socket, const std::string& frame) {
  // Any failure to switch user exits with 2, which the test turns into a skip.
  if (::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
    ::_exit(2);
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = address_of(socket);
  if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
  // A send broken by a closed pipe or a reset means the instance dropped the connection before
  // reading it all. That counts as refused; any other send error exits with 3.
  if (::send(s, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
    ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 3);  // refused before it could send
  char answer = 0;
  ::_exit(::recv(s, &answer, 1, 0) == 1 ? 1 : 0);
}

TEST_F(InstanceTest, PeerOfAnotherUserIsRefused) {
  // Becoming another user needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  start_primary();
  const std::string frame = si::encode_instance_message(kKind, {.args = {"/p", "zrl-web://intruder"}, .cwd = "/"});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child never returns from connect_as_nobody, since every path there ends in _exit.
  if (child == 0) connect_as_nobody(runtime_dir() / kRendezvousSocket, frame);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 2 means the child could not become the other user, so the check cannot be made here.
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this system does not let the test become another user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's connection was answered";
  // The refusal is logged once on standard error and names the other user's id.
  EXPECT_EQ(count_lines_starting(primary_err(), "refused a second instance of another user (uid 65534)"), 1u);
  EXPECT_EQ(read_file(out_of("primary")).find("intruder"), std::string::npos);

  // A second start of the instance's own user is still handed over afterwards.
  Ended second = run_second({"zrl-web://own-user"});
  EXPECT_TRUE(ended_with_code(second, 0));
  EXPECT_EQ(count_lines_starting(read_lines(out_of("primary")), "Forwarding Deep Link: zrl-web://own-user"), 1u);
}

// Without a usable runtime folder the rendezvous goes to the user's cache folder, which no other
// user can create first (the shared temporary folder they can).
TEST_F(InstanceTest, WithoutAPrivateRuntimeFolderTheRendezvousIsInTheUsersCache) {
  const fs::path shared = tmp_.path() / "shared";
  fs::create_directory(shared);
  // Open to every user, as a shared temporary folder is.
  fs::permissions(shared, fs::perms::all);
  // Named with this user's id and left open to all; it must stay empty, which shows the program
  // did not use it.
  const fs::path taken = shared / ("com.dunakest-" + std::to_string(::geteuid()));
  fs::create_directory(taken);  // what another user could leave in a shared temporary folder
  fs::permissions(taken, fs::perms::all);
  const fs::path home = tmp_.path() / "home";
  fs::create_directory(home);
  // Runs twice, with XDG_RUNTIME_DIR pointing at the shared folder and with it empty. Both times
  // the socket must be under HOME/.cache with owner-only folders, and shared must have no socket.
  for (bool runtime_set : {true, false}) {
    // An empty variable counts as unset.
    Launch l = launch(kHeadless, {}, "primary");
    l.env["XDG_RUNTIME_DIR"] = runtime_set ? shared.string() : "";
    l.env["TMPDIR"] = shared.string();
    l.env["HOME"] = home.string();
    // An empty XDG_CACHE_HOME leaves HOME/.cache as the folder the test expects.
    l.env["XDG_CACHE_HOME"] = "";
    // Each round's instance is killed at the end of the loop body, before the next round starts.
    Child primary(l);
    const fs::path folder = home / ".cache" / "com.dunakest";
    EXPECT_TRUE(eventually([&] { return fs::exists(folder / kRendezvousSocket); })) << read_file(err_of("primary"));
    // Masking with perms::all keeps only the permission bits, which must be read, write and search
    // for the owner alone.
    EXPECT_EQ(fs::status(home / ".cache").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(shared / kRendezvousSocket));
    EXPECT_TRUE(fs::is_empty(taken));
    EXPECT_TRUE(primary.running());
  }
}

TEST_F(InstanceTest, ACacheFolderOpenToOthersIsRefused) {
  const fs::path cache = tmp_.path() / "cache";
  fs::create_directory(cache);
  // The cache folder is open to all; the program must exit with code 101, name the folder on
  // standard error and create nothing in it.
  fs::permissions(cache, fs::perms::all);
  Launch l = launch(kHeadless, {}, "primary");
  // With the runtime variable empty, the cache folder is the one examined.
  l.env["XDG_RUNTIME_DIR"] = "";
  l.env["XDG_CACHE_HOME"] = cache.string();
  Child primary(l);
  auto status = primary.wait_for(15s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(ended_with_code({*status, {}, {}}, 101));
  EXPECT_NE(read_file(err_of("primary")).find("the folder " + cache.string() + " is open to other users"), std::string::npos)
      << read_file(err_of("primary"));
  EXPECT_TRUE(fs::is_empty(cache));
}

// With neither XDG_DATA_HOME nor HOME's data folder in place, the webviews' data folders are
// created for this user alone.
TEST_F(InstanceTest, DataFoldersAreCreatedForTheUserAlone) {
  const fs::path home = tmp_.path() / "home";
  fs::create_directory(home);
  Launch l = launch(kHeadless, {}, "primary");
  // XDG_DATA_HOME is empty and HOME is fresh, so HOME/.local/share does not exist before the
  // start.
  l.env["XDG_DATA_HOME"] = "";
  l.env["HOME"] = home.string();
  Child primary(l);
  // Waits for the backend task line; both data folders are checked after it.
  EXPECT_TRUE(eventually([&] { return read_file(out_of("primary")).find("Task completed: backend") != std::string::npos; }))
      << read_file(err_of("primary"));
  // Both .local and .local/share must be owner-only, not only the innermost folder.
  for (const fs::path& folder : {home / ".local", home / ".local" / "share"})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
}

}  // namespace
}  // namespace process_test

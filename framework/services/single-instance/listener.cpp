/*
 * Runs the running instance's side of the hand-over on one thread of its own: a poll loop over the
 * listening socket, two eventfds (one to stop it, one to say the application is ready) and every
 * open connection. Each connection moves through the Stage values kReading, kQueued, kAwaitingGo
 * and kGo, and messages are handed on strictly in the order they were read whole, so a message
 * whose sender has not said kGo yet holds back those behind it. Listener owns the Loop: start
 * creates it and its thread, and set_ready and stop reach it only by writing to its eventfds.
 * hand_over and finish_hand_over drive the same exchange from the second start's end, waiting for
 * each answer under a deadline.
 */
#include "framework/services/single-instance/listener.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/base/panic.hpp"
#include "framework/base/stdio.hpp"

namespace fw::single_instance {
namespace {

// Enough for any frame in a few reads, little enough that many connections stay cheap.
constexpr size_t kReadChunk = 64u << 10;

// Reads errno at the moment of the call, so it must come before anything else that may change
// errno.
std::string os_text() { return std::system_category().message(errno); }

// Non-blocking, so a read of an unsignalled counter fails instead of stopping the loop.
Result<Fd> make_eventfd() {
  Fd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.valid()) return error("cannot create the listener's wake-up: " + os_text());
  return fd;
}

// The write adds 1 to the counter; poll reports POLLIN while it is not zero.
bool signal_eventfd(const Fd& fd) {
  const uint64_t one = 1;
  return ::write(fd.get(), &one, sizeof one) == sizeof one;
}

// One byte that must not wait: the socket buffer of a fresh connection always has room for it.
bool send_byte(const Fd& connection, char byte) {
  // MSG_NOSIGNAL turns a peer that closed into a failed send instead of SIGPIPE; MSG_DONTWAIT
  // keeps the loop from ever blocking here.
  return ::send(connection.get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

}  // namespace

// All connection state, ready_ and the queue are touched only on the loop thread; other threads
// reach the loop only through wake_ and ready_signal_, which is why those two and `thread` are
// public.
class Listener::Loop {
 public:
  Loop(Fd listening, std::string kind, HandOn hand_on, ListenerLimits limits, Fd wake, Fd ready)
      : wake_(std::move(wake)),
        ready_signal_(std::move(ready)),
        listening_(std::move(listening)),
        kind_(std::move(kind)),
        hand_on_(std::move(hand_on)),
        limits_(limits) {}

  void run() {
    set_thread_name("single-instance listener");
    (void)pthread_setname_np(pthread_self(), "single-inst");  // for debuggers only
    catch_at_edge([this] { serve(); });
  }

  Fd wake_;
  Fd ready_signal_;
  std::thread thread;

 private:
  // kReading until a whole valid frame arrived; kQueued once kQueued was sent, waiting for the
  // application; kAwaitingGo once kReady was sent; kGo once the sender answered and the message
  // can be handed on.
  enum class Stage : uint8_t { kReading, kQueued, kAwaitingGo, kGo };
  struct Connection {
    Fd fd;
    Stage stage = Stage::kReading;
    Clock::time_point deadline;
    std::string received;
    std::optional<InstanceMessage> message;
  };
  using Id = uint64_t;

  void serve() {
    for (;;) {
      // Rebuilt every pass since connections come and go: slots 0 to 2 are fixed, connection i
      // sits at slot i + 3 and ids[i] names it.
      std::vector<pollfd> fds{{listening_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}, {ready_signal_.get(), POLLIN, 0}};
      std::vector<Id> ids;
      for (const auto& [id, c] : connections_) {
        fds.push_back({c.fd.get(), POLLIN, 0});
        ids.push_back(id);
      }
      if (::poll(fds.data(), fds.size(), poll_timeout_ms()) < 0) {
        if (errno == EINTR) continue;
        // Any failure other than EINTR ends the program, as a listener that cannot wait can serve
        // nobody.
        panic("the single-instance listener cannot wait: " + os_text());
      }
      // A stop request wins over everything else in the same pass; returning ends the thread.
      if (fds[1].revents != 0) return;
      if (fds[2].revents != 0) become_ready();
      // Connections are looked up by id, so one dropped earlier in this pass is skipped.
      for (size_t i = 0; i < ids.size(); ++i)
        if (fds[i + 3].revents != 0) on_readable(ids[i]);
      expire(Clock::now());
      if (fds[0].revents != 0) accept_all();
      // Runs after every pass, since a kGo just read or a message just queued may free the front
      // of the queue.
      hand_on_in_order();
    }
  }

  // Only kReading and kAwaitingGo have deadlines to watch; kQueued waits for the application and
  // kGo for its turn without limit, and with no deadline poll waits until some descriptor is
  // ready.
  int poll_timeout_ms() const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, c] : connections_)
      if (c.stage == Stage::kReading || c.stage == Stage::kAwaitingGo) next = std::min(next.value_or(c.deadline), c.deadline);
    if (!next) return -1;
    // Rounded up so poll does not wake just before the deadline and spin: 1.2 ms left waits 2 ms.
    // A past deadline gives 0, so poll returns at once and expire runs.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }

  void become_ready() {
    uint64_t count = 0;
    // The read resets the eventfd counter to zero, so one signal is consumed once; ready_ then
    // stays true.
    if (::read(ready_signal_.get(), &count, sizeof count) != sizeof count) return;  // a spurious wake-up
    ready_ = true;
    // Every message queued before readiness is offered at once, in arrival order, each with its
    // own kGo deadline.
    for (Id id : arrivals_)
      if (auto it = connections_.find(id); it != connections_.end()) offer(it);
  }

  // Asks the sender whether it still waits; only its kGo lets the message through.
  void offer(std::map<Id, Connection>::iterator it) {
    // A sender that cannot take kReady is dropped rather than kept waiting.
    if (!send_byte(it->second.fd, kReady)) return drop(it);
    it->second.stage = Stage::kAwaitingGo;
    it->second.deadline = Clock::now() + limits_.deadline;
  }

  void on_readable(Id id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    if (it->second.stage == Stage::kReading) return read_frame(it);
    // Past the frame the sender says nothing but kGo, and only when asked; a close means it gave up.
    char byte = 0;
    const ssize_t n = ::recv(it->second.fd.get(), &byte, 1, 0);
    // Nothing to read after all; the connection is looked at again on a later pass.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // kGo counts only after kReady; any other byte, a kGo before kReady, an end of stream or a
    // receive error drops the connection.
    if (n == 1 && byte == kGo && it->second.stage == Stage::kAwaitingGo) {
      it->second.stage = Stage::kGo;
      return;
    }
    drop(it);
  }

  // Reads no further than the frame's end as far as it is known, in chunks of at most kReadChunk,
  // so nothing past the frame is consumed. While the prefix is incomplete the read is capped at
  // four bytes; once a prefix announces 100000, the next read asks for at most 65536.
  void read_frame(std::map<Id, Connection>::iterator it) {
    Connection& c = it->second;
    const size_t wanted = frame_size(c.received);
    const size_t before = c.received.size();
    c.received.resize(before + std::min(kReadChunk, wanted - before));
    const ssize_t n = ::recv(c.fd.get(), c.received.data() + before, c.received.size() - before, 0);
    // The buffer was grown before recv; here it is trimmed back to what actually arrived, also on
    // failure.
    c.received.resize(before + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return refuse(it, n == 0 ? "the connection closed after " + std::to_string(before) + " bytes" : os_text());
    // Reads stop at four bytes until the prefix is whole, so the size passes exactly through 4 and
    // an oversized announcement is always refused here, before any body is buffered.
    if (c.received.size() == kFramePrefixBytes) {
      if (auto length = frame_body_length(c.received); !length) return refuse(it, length.error().message);
    }
    if (c.received.size() < frame_size(c.received)) return;
    auto message = decode_instance_message(kind_, c.received);
    if (!message) return refuse(it, message.error().message);
    // The raw bytes are no longer needed once the message is decoded.
    c.received = {};
    c.message = std::move(message).value();
    if (!send_byte(c.fd, kQueued)) return drop(it);
    c.stage = Stage::kQueued;
    // The arrival order is fixed when the frame is complete, not when the connection was accepted.
    arrivals_.push_back(it->first);
    if (ready_) offer(it);
  }

  // The whole frame's size as far as the bytes so far tell: the prefix, then the body it announces.
  static size_t frame_size(const std::string& received) {
    // Fewer than four bytes ask for the rest of the prefix; a prefix announcing 10 makes the frame
    // 14; a refused length counts as an empty body.
    if (received.size() < kFramePrefixBytes) return kFramePrefixBytes;
    auto length = frame_body_length(std::string_view(received).substr(0, kFramePrefixBytes));
    return kFramePrefixBytes + (length ? *length : 0);
  }

  // A reading sender that runs out of time is logged as malformed; one silent after kReady is
  // dropped without a word. The next iterator is taken first because dropping erases the current
  // one.
  void expire(Clock::time_point now) {
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      const Stage stage = it->second.stage;
      if (now >= it->second.deadline) {
        if (stage == Stage::kReading) refuse(it, "timed out");
        if (stage == Stage::kAwaitingGo) drop(it);
      }
      it = next;
    }
  }

  void accept_all() {
    for (;;) {
      // Accepts until the backlog is empty, since the listening socket is non-blocking and poll
      // reported it only once.
      Fd connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection.valid()) {
        // A connection aborted before it was taken, or an interrupted call, is simply retried.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          err_line("cannot accept a second instance: " + os_text());
          pause_after_failure();
        }
        return;
      }
      // Only connections from this effective user are kept; others are logged and not served.
      auto uid = peer_uid(connection.get());
      if (!uid) {
        err_line("refused a second instance: " + uid.error().message);
        continue;
      }
      if (*uid != ::geteuid()) {
        err_line("refused a second instance of another user (uid " + std::to_string(*uid) + ")");
        continue;
      }
      // With max_connections open, the oldest reading connection makes room; if none is still
      // reading, the new connection is not kept.
      if (connections_.size() >= limits_.max_connections && !drop_oldest_reading()) continue;
      // Ids only grow, so the map's order is the order of acceptance.
      connections_.emplace(next_id_++, Connection{.fd = std::move(connection),
                                                  .stage = Stage::kReading,
                                                  .deadline = Clock::now() + limits_.deadline,
                                                  .received = {},
                                                  .message = std::nullopt});
    }
  }

  // A full house makes room by dropping the connection that has been silent longest; messages
  // already received keep their place.
  bool drop_oldest_reading() {
    // The map starts at the lowest id, so the first reading connection found is the one accepted
    // earliest.
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->second.stage != Stage::kReading) continue;
      drop(it);
      return true;
    }
    return false;
  }

  // Stops at the first message whose sender has not said kGo; entries already dropped are just
  // taken off the front.
  void hand_on_in_order() {
    while (!arrivals_.empty()) {
      auto it = connections_.find(arrivals_.front());
      if (it != connections_.end()) {
        if (it->second.stage != Stage::kGo) return;
        // The connection goes with the message, so the loop no longer answers on it; hand_on_ runs
        // on the listener thread.
        hand_on_(std::move(*it->second.message), std::move(it->second.fd));
        connections_.erase(it);
      }
      arrivals_.pop_front();
    }
  }

  void refuse(std::map<Id, Connection>::iterator it, const std::string& why) {
    err_line("ignored a malformed second-instance message: " + why);
    drop(it);
  }

  void drop(std::map<Id, Connection>::iterator it) { connections_.erase(it); }

  // Out of descriptors or memory, accept fails at once; without a pause the loop would spin.
  void pause_after_failure() const {
    // Waits up to 100 ms, but a stop request ends the wait early so stop is never held up.
    pollfd wake{wake_.get(), POLLIN, 0};
    (void)::poll(&wake, 1, 100);
  }

  Fd listening_;
  std::string kind_;
  HandOn hand_on_;
  ListenerLimits limits_;
  bool ready_ = false;
  std::map<Id, Connection> connections_;  // by id, so in the order they were accepted
  std::deque<Id> arrivals_;                // messages in the order they were read whole
  Id next_id_ = 1;
};

Listener::Listener() = default;
Listener::~Listener() { stop(); }

// Both eventfds are made before anything starts, so a failure there leaves nothing running. The
// thread holds a raw pointer to the Loop, which stays alive until stop has joined it.
Status Listener::start(Fd listening, std::string kind, HandOn hand_on, ListenerLimits limits) {
  FW_TRY(Fd wake, make_eventfd());
  FW_TRY(Fd ready, make_eventfd());
  loop_ = std::make_unique<Loop>(std::move(listening), std::move(kind), std::move(hand_on), limits, std::move(wake),
                                 std::move(ready));
  try {
    loop_->thread = std::thread([loop = loop_.get()] { loop->run(); });
  } catch (const std::system_error& e) {
    // The Loop is destroyed with the listening socket it took.
    loop_.reset();
    return error(std::string("cannot start the single-instance listener: ") + e.what());
  }
  return {};
}

// Does nothing before start; a failed signal is only logged.
void Listener::set_ready() {
  if (loop_ && !signal_eventfd(loop_->ready_signal_))
    err_line("cannot tell the single-instance listener that the application is ready: " + os_text());
}

bool Listener::running() const { return loop_ && loop_->thread.joinable(); }

void Listener::stop() {
  if (!running()) return;
  // If the signal cannot be written the Loop is kept, since its thread still uses it.
  if (!signal_eventfd(loop_->wake_)) {
    err_line("cannot stop the single-instance listener: " + os_text());
    return;  // joining now would wait for ever
  }
  loop_->thread.join();
  loop_.reset();
}

// --- the second start's side ---

HandOverOutcome hand_over(int connection, const std::string& frame, const HandOverDeadlines& deadlines) {
  // Until the running instance has the frame, a closed connection only means "try again".
  if (auto sent = send_all(connection, frame, deadlines.answer); !sent)
    return {HandOverResult::kRefused, sent.error().message};
  // kQueued must come before the same answer deadline that bounded sending the frame.
  auto queued = read_byte(connection, deadlines.answer);
  // A timeout or a receive error counts as no answer; a close with nothing sent is the refusal on
  // the next line.
  if (!queued) return {HandOverResult::kNoAnswer, queued.error().message};
  if (!*queued) return {HandOverResult::kRefused, "the running instance closed the connection"};
  if (**queued != kQueued) return {HandOverResult::kFailed, "an unexpected answer"};
  return finish_hand_over(connection, deadlines.setup, deadlines.delivery);
}

HandOverOutcome finish_hand_over(int connection, std::chrono::milliseconds setup, std::chrono::milliseconds delivery_time) {
  // The setup time starts only once kQueued came, so a slow application start does not eat the
  // delivery time.
  auto ready = read_byte(connection, Clock::now() + setup);
  if (!ready || !*ready || **ready != kReady)
    return {HandOverResult::kFailed, "the running instance did not get ready to take the command line"};
  // One deadline covers both sending kGo and reading kDelivered.
  const auto delivery = Clock::now() + delivery_time;
  // Once kGo is out the command line belongs to the running instance.
  if (auto go = send_all(connection, std::string_view(&kGo, 1), delivery); !go)
    return {HandOverResult::kFailed, "the running instance went away: " + go.error().message};
  auto delivered = read_byte(connection, delivery);
  if (!delivered || !*delivered || **delivered != kDelivered)
    return {HandOverResult::kFailed, "the running instance did not confirm the delivery"};
  return {HandOverResult::kDelivered, {}};
}

}  // namespace fw::single_instance

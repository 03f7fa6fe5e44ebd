#pragma once
// The hand-over between a second start and the running instance, after the frame:
//   running instance: kQueued as soon as the frame is read and valid;
//   running instance: kReady once the application is set up and this message is next;
//   second start:     kGo if it still waits for the hand-over (once it is sent, it has handed over);
//   running instance: kDelivered once the message was delivered.
// A message is delivered only after the second start said kGo, so a start that gave up (and said
// so with its exit code) never has its command line delivered behind its back.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/services/single-instance/instance_message.hpp"
#include "framework/services/single-instance/rendezvous.hpp"

namespace fw::single_instance {

inline constexpr char kQueued = 'Q';
inline constexpr char kReady = 'R';
inline constexpr char kGo = 'G';
inline constexpr char kDelivered = '\x06';

struct ListenerLimits {
  // Connections served at once; beyond it the oldest one still sending its frame is dropped.
  size_t max_connections = 32;
  // For the whole frame, and for kGo once kReady went out.
  std::chrono::milliseconds deadline{2000};
};

// Takes connections on a thread of its own and hands on each message with its connection, in the
// order in which the messages arrived, only once the application is ready.
class Listener {
 public:
  using HandOn = std::function<void(InstanceMessage message, Fd connection)>;

  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Serves `listening` (a non-blocking listening socket) for frames of `kind`.
  Status start(Fd listening, std::string kind, HandOn hand_on, ListenerLimits limits = {});
  // From now on messages are handed on, the ones that waited first.
  void set_ready();
  // Stops the thread and closes every connection; waiting senders see the connection close.
  void stop();
  bool running() const;

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

// The second start's side once connected. kRefused: the running instance closed the connection
// without taking the message (it was full or shutting down), so another try may succeed; kNoAnswer:
// nothing came back in time.
enum class HandOverResult : uint8_t { kDelivered, kRefused, kNoAnswer, kFailed };
struct HandOverOutcome {
  HandOverResult result;
  std::string reason;
};
struct HandOverDeadlines {
  Clock::time_point answer;            // the frame sent and kQueued back
  std::chrono::milliseconds setup;     // then kReady: the running instance may still be starting
  std::chrono::milliseconds delivery;  // then kDelivered, once kGo went out
};
HandOverOutcome hand_over(int connection, const std::string& frame, const HandOverDeadlines& deadlines);
// The exchange once kQueued came: kReady, kGo, kDelivered.
HandOverOutcome finish_hand_over(int connection, std::chrono::milliseconds setup, std::chrono::milliseconds delivery);

}  // namespace fw::single_instance

// "single-instance": the first start of the application listens for later ones; a later start hands
// its command line to the first and ends before it creates any window.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "framework/base/stdio.hpp"
#include "framework/services/services.hpp"
#include "framework/services/single-instance/instance_message.hpp"
#include "framework/services/single-instance/listener.hpp"
#include "framework/services/single-instance/rendezvous.hpp"

namespace fw {
namespace {

using namespace std::chrono_literals;
using namespace single_instance;

constexpr auto kAnswerTimeout = 5s;
// A running instance that took the frame may still be starting: that is worth a longer wait.
constexpr auto kSetupTimeout = 30s;
constexpr auto kDeliveryTimeout = 30s;
constexpr auto kRetryPause = 20ms;

std::string working_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // A folder removed under us still leaves a command line worth handing over.
  return ec ? std::string() : cwd.string();
}

// Applications built one after another inside one process (tests) meet the same lock file; a later
// one must fail to build rather than hand over to an earlier one and end the whole process.
class HeldLocks {
 public:
  bool held(const std::string& path) {
    std::lock_guard g(mutex_);
    return paths_.contains(path);
  }
  void add(const std::string& path) {
    std::lock_guard g(mutex_);
    paths_.insert(path);
  }
  void remove(const std::string& path) {
    std::lock_guard g(mutex_);
    paths_.erase(path);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

HeldLocks& held_locks() {
  static HeldLocks locks;
  return locks;
}

[[noreturn]] void give_up_hand_over(const std::string& reason) {
  err_line("could not hand the command line to the running instance: " + reason);
  exit_process(1);
}

[[noreturn]] void give_up_waiting(const std::string& reason) {
  give_up_hand_over("no answer within 5 seconds (" + reason + ")");
}

class SingleInstanceService : public Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  ~SingleInstanceService() override { shutdown(); }

  std::string_view name() const override { return "single-instance"; }

  Status initialize(App& app, const Json& settings) override {
    if (!settings.is_null()) return error("invalid type: " + std::string(settings.type_name()) + ", expected unit");
    const std::string& identifier = app.config().identifier;
    FW_TRY(std::string dir, private_runtime_dir(identifier));
    FW_TRY(paths_, rendezvous_paths(dir, identifier));
    kind_ = identifier + "-sic";
    if (held_locks().held(paths_.lock)) return error("an application of this process already holds " + paths_.lock);
    return find_or_become_primary(app);
  }

  void on_ready(App&) override { listener_.set_ready(); }

  void shutdown() override {
    if (!listener_.running()) return;
    listener_.stop();
    // Removed before the lock goes, so that it never removes the socket of a newer instance.
    if (::unlink(paths_.socket.c_str()) != 0 && errno != ENOENT)
      err_line("cannot remove " + paths_.socket + ": " + std::system_category().message(errno));
    lock_.reset();
    held_locks().remove(paths_.lock);
  }

 private:
  // Two starts at the same moment: the one that loses the lock retries until the winner listens.
  Status find_or_become_primary(App& app) {
    const std::string frame = encode_instance_message(kind_, {.args = app.process_args(), .cwd = working_directory()});
    const auto deadline = Clock::now() + kAnswerTimeout;
    std::string last_failure = "no running instance answered";
    for (;;) {
      FW_TRY(std::optional<Fd> lock, try_lock(paths_.lock));
      if (lock) return become_primary(app, std::move(*lock));
      auto connection = connect_to(paths_.socket);
      if (connection) {
        const auto outcome = hand_over(connection->get(), frame, {deadline, kSetupTimeout, kDeliveryTimeout});
        switch (outcome.result) {
          case HandOverResult::kDelivered: exit_process(0);
          case HandOverResult::kNoAnswer: give_up_waiting(outcome.reason);
          case HandOverResult::kFailed: give_up_hand_over(outcome.reason);
          case HandOverResult::kRefused: last_failure = outcome.reason; break;
        }
      } else {
        last_failure = connection.error().message;
      }
      if (Clock::now() + kRetryPause >= deadline) give_up_waiting(last_failure);
      std::this_thread::sleep_for(kRetryPause);
    }
  }

  Status become_primary(App& app, Fd lock) {
    FW_TRY(Fd listening, listen_at(paths_.socket));
    FW_CHECK(listener_.start(std::move(listening), kind_,
                             [this, weak = WeakApp(app)](InstanceMessage message, Fd connection) {
                               hand_on(weak, std::move(message), std::move(connection));
                             }));
    lock_ = std::move(lock);
    held_locks().add(paths_.lock);
    return {};
  }

  // Listener thread. The answer goes only after delivery, so the second start ends once its
  // command line is handled.
  void hand_on(const WeakApp& weak, InstanceMessage message, Fd connection) const {
    auto live = weak.lock();
    if (!live) return;
    App app = *live;
    auto shared_connection = std::make_shared<Fd>(std::move(connection));
    app.run_on_main_thread([this, app, message = std::move(message), shared_connection]() mutable {
      deliver(app, message);
      answer(*shared_connection);
    });
  }

  void deliver(App& app, const InstanceMessage& message) const {
    app.hand_new_args(message.args, message.cwd);
    if (callback_) callback_(app, message.args, message.cwd);
  }

  static void answer(const Fd& connection) {
    if (auto sent = send_all(connection.get(), std::string_view(&kDelivered, 1), Clock::now() + kDeliveryTimeout); !sent)
      err_line("cannot answer the second instance: " + sent.error().message);
  }

  SecondInstanceCallback callback_;
  RendezvousPaths paths_;
  std::string kind_;
  Fd lock_;
  Listener listener_;
};

}  // namespace

std::unique_ptr<Service> make_single_instance_service(SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstanceService>(std::move(on_second_instance));
}

}  // namespace fw

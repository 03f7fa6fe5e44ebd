// "single-instance": the first start of the application listens for later ones; a later start hands
// its command line to the first and ends before it creates any window.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "framework/app/core.hpp"
#include "framework/base/stdio.hpp"
#include "framework/services/services.hpp"
#include "framework/services/single-instance/instance_message.hpp"
#include "framework/services/single-instance/rendezvous.hpp"

namespace fw {
namespace {

using namespace std::chrono_literals;
using namespace single_instance;

constexpr auto kAnswerTimeout = 5s;
// A second start sends its whole frame at once; a peer that dawdles must not hold up the next one.
constexpr auto kReadTimeout = 2s;
constexpr auto kRetryPause = 20ms;
constexpr char kAnswer = '\x06';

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

// The second start's side: the frame out, then one byte back, all within the answer timeout.
[[noreturn]] void hand_over(const Fd& connection, const std::string& frame, Clock::time_point deadline) {
  if (auto sent = send_all(connection.get(), frame, deadline); !sent) give_up_hand_over(sent.error().message);
  auto answer = read_exact(connection.get(), 1, deadline);
  if (!answer) give_up_hand_over("no answer within 5 seconds (" + answer.error().message + ")");
  if ((*answer)[0] != kAnswer) give_up_hand_over("an unexpected answer");
  exit_process(0);
}

class SingleInstanceService : public Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  ~SingleInstanceService() override { shutdown(); }

  std::string_view name() const override { return "single-instance"; }

  Status initialize(App& app, const Json& settings) override {
    if (!settings.is_null()) return error("invalid type: " + std::string(settings.type_name()) + ", expected unit");
    const std::string& identifier = app.config().identifier;
    auto dir = private_runtime_dir(identifier);
    if (!dir) return dir.error();
    auto paths = rendezvous_paths(*dir, identifier);
    if (!paths) return paths.error();
    paths_ = *paths;
    kind_ = identifier + "-sic";
    if (held_locks().held(paths_.lock)) return error("an application of this process already holds " + paths_.lock);
    return find_or_become_primary(app);
  }

  void shutdown() override {
    if (!listener_.joinable()) return;
    const uint64_t one = 1;
    if (::write(wake_.get(), &one, sizeof one) != sizeof one) {
      err_line("cannot stop the single-instance listener: " + std::system_category().message(errno));
      return;  // joining now would wait for ever
    }
    listener_.join();
    // Removed before the lock goes, so that it never removes the socket of a newer instance.
    if (::unlink(paths_.socket.c_str()) != 0 && errno != ENOENT)
      err_line("cannot remove " + paths_.socket + ": " + std::system_category().message(errno));
    listen_.reset();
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
      auto lock = try_lock(paths_.lock);
      if (!lock) return lock.error();
      if (*lock) return become_primary(app, std::move(**lock));
      auto connection = connect_to(paths_.socket);
      if (connection) hand_over(*connection, frame, deadline);
      last_failure = connection.error().message;
      if (Clock::now() + kRetryPause >= deadline) give_up_hand_over("no answer within 5 seconds (" + last_failure + ")");
      std::this_thread::sleep_for(kRetryPause);
    }
  }

  Status become_primary(App& app, Fd lock) {
    auto listening = listen_at(paths_.socket);
    if (!listening) return listening.error();
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return error("cannot create the listener's wake-up: " + std::system_category().message(errno));
    lock_ = std::move(lock);
    listen_ = std::move(*listening);
    wake_ = std::move(wake);
    try {
      listener_ = std::thread([this, core = std::weak_ptr<AppCore>(app.core_ptr())] {
        set_thread_name("single-instance listener");
        (void)pthread_setname_np(pthread_self(), "single-inst");  // for debuggers only
        catch_at_edge([&] { serve(core); });
      });
    } catch (const std::system_error& e) {
      return error(std::string("cannot start the single-instance listener: ") + e.what());
    }
    held_locks().add(paths_.lock);
    return {};
  }

  void serve(const std::weak_ptr<AppCore>& core) {
    for (;;) {
      pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        panic("the single-instance listener cannot wait: " + std::system_category().message(errno));
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      Fd connection(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (connection.valid()) {
        receive(core, std::move(connection));
      } else if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        err_line("cannot accept a second instance: " + std::system_category().message(errno));
        pause_after_failure();
      }
    }
  }

  // Out of descriptors or memory, accept fails at once; without a pause the loop would spin.
  void pause_after_failure() const {
    pollfd wake{wake_.get(), POLLIN, 0};
    (void)::poll(&wake, 1, 100);
  }

  void receive(const std::weak_ptr<AppCore>& core, Fd connection) {
    auto uid = peer_uid(connection.get());
    if (!uid) return err_line("refused a second instance: " + uid.error().message);
    if (*uid != ::geteuid()) return err_line("refused a second instance of another user (uid " + std::to_string(*uid) + ")");
    auto message = read_message(connection.get());
    if (!message) return err_line("ignored a malformed second-instance message: " + message.error().message);
    auto owner = core.lock();
    if (!owner) return;
    App app(owner);
    auto shared_connection = std::make_shared<Fd>(std::move(connection));
    // The answer goes only after delivery, so the second start ends once its command line is handled.
    app.run_on_main_thread([this, app, message = std::move(*message), shared_connection]() mutable {
      deliver(app, message);
      answer(*shared_connection);
    });
  }

  Result<InstanceMessage> read_message(int connection) const {
    const auto deadline = Clock::now() + kReadTimeout;
    auto prefix = read_exact(connection, kFramePrefixBytes, deadline, wake_.get());
    if (!prefix) return prefix.error();
    auto length = frame_body_length(*prefix);
    if (!length) return length.error();
    auto body = read_exact(connection, *length, deadline, wake_.get());
    if (!body) return body.error();
    return decode_instance_message(kind_, *prefix + *body);
  }

  void deliver(App& app, const InstanceMessage& message) const {
    for (const auto& service : app.core().services) service->on_new_args(app, message.args, message.cwd);
    if (callback_) callback_(app, message.args, message.cwd);
  }

  static void answer(const Fd& connection) {
    if (auto sent = send_all(connection.get(), std::string_view(&kAnswer, 1), Clock::now() + kReadTimeout); !sent)
      err_line("cannot answer the second instance: " + sent.error().message);
  }

  SecondInstanceCallback callback_;
  RendezvousPaths paths_;
  std::string kind_;
  Fd lock_;
  Fd listen_;
  Fd wake_;
  std::thread listener_;
};

}  // namespace

std::unique_ptr<Service> make_single_instance_service(SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstanceService>(std::move(on_second_instance));
}

}  // namespace fw

// Protocol. Each event is one JSON object, POSTed on its own to https://HOST[:PORT]/api/PROJECT_ID/events
// with "Content-Type: application/json" and "X-Selvarin-Auth: key=<public key>, client=<name>/<version>":
//   event_id     32 lower-case hexadecimal digits, random
//   timestamp    RFC 3339 in UTC with milliseconds: "2024-05-01T12:00:00.000Z"
//   level        "fatal" for a panic; the caller's level for a message ("debug", "info", "warning", "error")
//   message      the panic's or the caller's text; bytes that are not UTF-8 become U+FFFD
//   thread       the name of the thread that the event comes from
//   release, environment, server_name   text, or null when unknown
//   location     "file:line:column" of a panic; absent for a message
// Nothing else: no user, address, environment variable or file content goes out. A 2xx answer means
// stored; 429, 5xx and an unreachable server are retried with a bounded back-off; any other answer
// drops the event with one standard-error line.
#include "framework/crash/client.hpp"

#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "framework/base/json.hpp"
#include "framework/base/panic.hpp"
#include "framework/base/stdio.hpp"
#include "framework/crash/transport.hpp"

namespace fw::crash {
namespace {

constexpr std::size_t max_queued = 100;
constexpr int max_attempts = 5;
constexpr std::chrono::milliseconds first_backoff{250};
constexpr std::chrono::milliseconds max_backoff{2000};
constexpr std::string_view line_prefix = "crash report: ";
constexpr std::string_view panic_level = "fatal";

std::optional<std::string> from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> now_rfc3339() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr) return std::nullopt;
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
  if (n == 0) return std::nullopt;
  char tail[8];
  std::snprintf(tail, sizeof tail, ".%03dZ", static_cast<int>(millis));
  return std::string(buf, n) + tail;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::string events(std::size_t count) { return std::to_string(count) + (count == 1 ? " event" : " events"); }

std::chrono::milliseconds backoff(int attempt) { return std::min(first_backoff * (1 << (attempt - 1)), max_backoff); }

}  // namespace

class Client {
 public:
  Client(const Dsn& dsn, Options options);
  ~Client() { stop(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  struct EventFields {
    std::string_view level;
    std::string_view message;
    std::string_view thread;
    std::optional<std::string_view> location;
  };

  bool reports_panics() const { return options_.default_integrations; }
  void capture(const EventFields& fields);
  // Waits until everything queued has been answered or the shutdown timeout has passed.
  void flush();
  // Abandons what is left, ends the worker and says on standard error what was lost.
  void stop() noexcept;

 private:
  struct Queued {
    std::string id;
    std::string body;
  };

  void work();
  // False when the event was abandoned because the client is stopping.
  bool deliver(const Queued& event);
  bool wait_before_retry(int attempt);
  bool sampled();
  std::string new_event_id();
  std::string event_body(const std::string& id, const EventFields& fields) const;
  void report_losses();

  Options options_;
  Transport transport_;
  std::optional<std::string> release_, environment_, server_name_;

  std::mutex mutex_;
  std::condition_variable wake_;  // work queued, or stopping
  std::condition_variable idle_;  // the worker finished an event
  std::deque<Queued> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::size_t dropped_ = 0;    // pushed out of a full queue
  std::size_t abandoned_ = 0;  // in flight when the client stopped
  std::mt19937_64 random_;
  std::thread worker_;
};

Client::Client(const Dsn& dsn, Options options)
    : options_(std::move(options)),
      transport_(dsn, options_),
      release_(options_.release ? options_.release : from_env("SELVARIN_RELEASE")),
      environment_(options_.environment ? options_.environment
                                        : from_env("SELVARIN_ENVIRONMENT").value_or("production")),
      server_name_(options_.server_name ? options_.server_name : host_name()),
      random_(std::random_device{}()) {
  try {
    worker_ = std::thread([this] {
      catch_at_edge([this] {
        set_thread_name("crash-report");
        work();
      });
    });
  } catch (const std::system_error& e) {
    panic("crash report: unable to start the worker thread: " + std::string(e.what()));
  }
}

bool Client::sampled() {
  if (options_.sample_rate >= 1.0) return true;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < options_.sample_rate;
}

std::string Client::new_event_id() {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                static_cast<unsigned long long>(random_()));
  return std::string(buf, 32);
}

std::string Client::event_body(const std::string& id, const EventFields& f) const {
  Json event = {
      {"event_id", id},
      {"timestamp", text_or_null(now_rfc3339())},
      {"level", std::string(f.level)},
      {"message", std::string(f.message)},
      {"thread", std::string(f.thread)},
      {"release", text_or_null(release_)},
      {"environment", text_or_null(environment_)},
      {"server_name", text_or_null(server_name_)},
  };
  if (f.location) event["location"] = std::string(*f.location);
  return event.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Client::capture(const EventFields& fields) {
  {
    std::lock_guard lock(mutex_);
    if (!sampled()) return;
    std::string id = new_event_id();
    if (queue_.size() == max_queued) {
      queue_.pop_front();
      ++dropped_;
    }
    queue_.push_back({id, event_body(id, fields)});
  }
  wake_.notify_one();
}

void Client::work() {
  for (;;) {
    Queued event;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      event = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    bool finished = deliver(event);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      if (!finished) ++abandoned_;
    }
    idle_.notify_all();
  }
}

bool Client::deliver(const Queued& event) {
  for (int attempt = 1;; ++attempt) {
    Answer answer = transport_.post(event.body);
    switch (answer.outcome) {
      case Outcome::sent:
        if (options_.debug) err_line(std::string(line_prefix) + "event " + event.id + " sent");
        return true;
      case Outcome::rejected:
        err_line(std::string(line_prefix) + "event " + event.id + " dropped: " + answer.detail);
        return true;
      case Outcome::aborted:
        return false;
      case Outcome::retry:
        break;
    }
    if (attempt == max_attempts) {
      err_line(std::string(line_prefix) + "event " + event.id + " dropped after " + std::to_string(attempt) +
               " attempts: " + answer.detail);
      return true;
    }
    if (!wait_before_retry(attempt)) return false;
  }
}

bool Client::wait_before_retry(int attempt) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, backoff(attempt), [this] { return stopping_; });
}

void Client::flush() {
  auto deadline = std::chrono::steady_clock::now() + options_.shutdown_timeout;
  std::unique_lock lock(mutex_);
  idle_.wait_until(lock, deadline, [this] { return queue_.empty() && !busy_; });
}

void Client::stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  transport_.abort();
  wake_.notify_all();
  try {
    if (worker_.joinable()) worker_.join();
    report_losses();
  } catch (...) {
    err_line(std::string(line_prefix) + "the worker did not stop cleanly");
  }
}

void Client::report_losses() {
  std::lock_guard lock(mutex_);
  if (dropped_ > 0)
    err_line(std::string(line_prefix) + events(dropped_) + " dropped because the queue was full");
  if (std::size_t unsent = queue_.size() + abandoned_; unsent > 0)
    err_line(std::string(line_prefix) + "gave up on " + events(unsent) + " not sent within the shutdown timeout");
}

namespace {

std::mutex current_mutex;
std::shared_ptr<Client>& current() {
  static std::shared_ptr<Client> client;
  return client;
}

std::shared_ptr<Client> current_client() {
  std::lock_guard lock(current_mutex);
  return current();
}

// Runs inside whatever boundary caught the panic, so nothing may leave it.
void report_to_current(const PanicReport& report) noexcept {
  try {
    auto client = current_client();
    if (client && client->reports_panics())
      client->capture({panic_level, report.message, report.thread, report.location});
  } catch (...) {
    err_line(std::string(line_prefix) + "a panic could not be queued");
  }
}

void bind(std::shared_ptr<Client> client) {
  bool reports_panics = client->reports_panics();
  {
    std::lock_guard lock(current_mutex);
    current() = std::move(client);
  }
  set_panic_reporter(reports_panics ? PanicReporter(report_to_current) : PanicReporter());
}

void unbind(const Client* client) {
  {
    std::lock_guard lock(current_mutex);
    if (current().get() != client) return;
    current().reset();
  }
  set_panic_reporter({});
}

}  // namespace

Guard::Guard(std::shared_ptr<Client> client) : client_(std::move(client)) {}
Guard::Guard(Guard&& other) noexcept = default;
Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    client_ = std::move(other.client_);
  }
  return *this;
}
Guard::~Guard() { release(); }

void Guard::release() noexcept {
  if (!client_) return;
  try {
    client_->flush();
    unbind(client_.get());
  } catch (...) {
    err_line(std::string(line_prefix) + "the queue could not be flushed");
  }
  client_->stop();
  client_.reset();
}

Guard init(std::string_view dsn, Options options) {
  auto parsed = parse_dsn(dsn);
  if (!parsed) panic("invalid value for DSN");
  auto client = std::make_shared<Client>(*parsed, std::move(options));
  bind(client);
  return Guard(std::move(client));
}

void capture_message(std::string_view level, std::string_view message) {
  if (auto client = current_client()) client->capture({level, message, thread_name(), std::nullopt});
}

void flush() {
  if (auto client = current_client()) client->flush();
}

}  // namespace fw::crash

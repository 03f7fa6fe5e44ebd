#pragma once
// The crash-report client: events (panics and messages) go to a hosted error-tracking project over
// HTTPS from one worker thread. Nothing is written to disk; what is still queued when the guard is
// released gets at most the shutdown timeout to leave.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw::crash {

inline constexpr std::string_view client_name = "fw-crash";
inline constexpr std::string_view client_version = "1.0.0";

// Our client records no breadcrumbs, traces, sessions or stack traces; the options for them are held
// so that a caller states its wishes in one record, and they change nothing until those features exist.
struct Options {
  double sample_rate = 1.0;
  double traces_sample_rate = 0.0;
  std::size_t max_breadcrumbs = 100;
  std::chrono::milliseconds shutdown_timeout{2000};
  bool default_integrations = true;  // among them: every reported panic becomes an event
  bool auto_session_tracking = false;
  bool attach_stacktrace = false;
  bool send_default_pii = false;
  bool debug = false;  // one standard-error line per event sent
  bool accept_invalid_certs = false;
  bool trim_backtraces = true;
  std::string user_agent = std::string(client_name) + "/" + std::string(client_version);
  // Unset: SELVARIN_RELEASE, SELVARIN_ENVIRONMENT (else "production"), the host name, and libcurl's
  // own reading of https_proxy / no_proxy. An empty proxy means none, whatever the environment says.
  std::optional<std::string> release;
  std::optional<std::string> environment;
  std::optional<std::string> server_name;
  std::optional<std::string> http_proxy;
  std::optional<std::string> https_proxy;
  // Only tests set this: the certificate authority that their loopback endpoint's certificate is
  // issued by. Verification itself stays on.
  std::optional<std::string> trusted_ca_file;
};

// https://PUBLIC_KEY@HOST[:PORT]/PROJECT_ID
struct Dsn {
  std::string public_key;  // 32 hexadecimal digits
  std::string host;        // IPv6 literals keep their brackets
  std::optional<std::uint16_t> port;
  std::string project_id;  // 16 decimal digits

  std::string events_url() const;
};

Result<Dsn> parse_dsn(std::string_view text);

class Client;

// Holds the bound client. Releasing it flushes the queue for at most the shutdown timeout, then gives
// up on what is left, stops the worker and unbinds the client.
class Guard {
 public:
  Guard(Guard&&) noexcept;
  Guard& operator=(Guard&&) noexcept;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

 private:
  friend Guard init(std::string_view dsn, Options options);
  explicit Guard(std::shared_ptr<Client> client);
  void release() noexcept;
  std::shared_ptr<Client> client_;
};

// Binds a new client as the current one and, with default integrations on, makes it the panic
// reporter. A DSN that does not parse panics with "invalid value for DSN".
[[nodiscard]] Guard init(std::string_view dsn, Options options);

// Queues an event on the bound client; without one it does nothing.
void capture_message(std::string_view level, std::string_view message);

// Waits, for at most the shutdown timeout, until what the bound client has queued is answered: for
// a process that ends without releasing its guard.
void flush();

}  // namespace fw::crash

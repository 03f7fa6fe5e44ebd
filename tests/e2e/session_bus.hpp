#pragma once
// A private D-Bus session bus (dbus-daemon with a config of its own) and a notification server on
// it that records what it receives. The bus address is set for everything started afterwards.
#include <string>
#include <vector>

#include "tests/e2e/desktop.hpp"

namespace e2e {

class SessionBus {
 public:
  explicit SessionBus(const std::string& folder);
  ~SessionBus();

 private:
  std::string folder_;
  Process daemon_;
};

class NotificationServer {
 public:
  NotificationServer(const std::string& program, const std::string& folder);
  // Every notification received so far: {"appName","icon","summary","body"}.
  std::vector<fw::Json> received() const;

 private:
  std::string record_file_;
  Process server_;
};

}  // namespace e2e

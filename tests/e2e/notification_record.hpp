#pragma once
// A notification server on the session's bus that records what it receives.
#include <string>
#include <vector>

#include "tests/e2e/desktop.hpp"

namespace e2e {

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

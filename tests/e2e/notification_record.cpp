/*
 * Starts the notification server program with a record file in the given folder and waits up to 15
 * seconds for "ready" in its output file, throwing if it never appears; received() then reads that
 * record file back as one JSON object per non-empty line.
 */
#include "tests/e2e/notification_record.hpp"

#include <sstream>
#include <stdexcept>

namespace e2e {

NotificationServer::NotificationServer(const std::string& program, const std::string& folder)
    : record_file_(folder + "/notifications.jsonl") {
  const std::string out = folder + "/notification-server.out";
  server_ = Process::start({program, record_file_}, out, folder + "/notification-server.err");
  if (!eventually([&] { return read_file(out).find("ready") != std::string::npos; }, 15s))
    throw std::runtime_error("the notification server did not take its name on the bus");
}

std::vector<fw::Json> NotificationServer::received() const {
  std::vector<fw::Json> out;
  std::istringstream lines(read_file(record_file_));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(fw::Json::parse(line));
  return out;
}

}  // namespace e2e

/*
 * Starts a private dbus-daemon from a generated config that listens on a socket in a fresh /tmp
 * folder, and exports that socket's address in DBUS_SESSION_BUS_ADDRESS only once the socket
 * exists. The destructor stops the daemon, unsets the variable and removes the folder.
 * NotificationServer runs a given program with a record-file path, waits for it to print "ready",
 * and reads that file back as one JSON object per line.
 */
#include "tests/e2e/session_bus.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

SessionBus::SessionBus(const std::string& folder) {
  // A socket path must stay short: the folder is made under /tmp.
  std::string tmpl = "/tmp/selvarin-bus-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make the bus folder");
  folder_ = tmpl;
  const std::string socket = folder_ + "/bus";
  const std::string config = folder + "/bus.conf";
  // The policy allows any send, receive and name ownership, so the notification server may take
  // its name.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path="
                        << socket
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
  daemon_ = Process::start({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config}, "/dev/null",
                           folder + "/dbus-daemon.err");
  if (!eventually([&] { return std::filesystem::exists(socket); }, 10s))
    throw std::runtime_error("the private session bus did not start");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
}

SessionBus::~SessionBus() {
  daemon_.stop();
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The error_code overload keeps remove_all from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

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
  // Blank lines, such as the one after a final newline, are skipped rather than parsed.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(fw::Json::parse(line));
  return out;
}

}  // namespace e2e

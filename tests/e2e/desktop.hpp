#pragma once
// A private X display with a window manager, child processes and a loopback web server for the
// end-to-end tests. Everything started here is ended when its owner goes away.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/base/json.hpp"

namespace e2e {

using namespace std::chrono_literals;

class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Process& operator=(Process&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }
  ~Process();

  // Starts argv[0] (found on PATH) with the given output files; the environment is this process's.
  // Of this process's other descriptors only `pass_fd` is handed on, as descriptor 3: one held by
  // whatever outlives a test (a lock taken for the test run) must not be held by that too.
  static Process start(const std::vector<std::string>& argv, const std::string& out_file = "/dev/null",
                       const std::string& err_file = "/dev/null", int pass_fd = -1);
  pid_t pid() const { return pid_; }
  // The exit code once the process has ended within the timeout; a death by signal is 128 + signal.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  void stop();

 private:
  pid_t pid_ = -1;
};

// Polls until the predicate holds or the timeout passes.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds timeout);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
// A fresh folder under the test's build folder.
std::string scratch_dir(const std::string& name);

// Xvfb and openbox; sets DISPLAY for every process started afterwards.
class Desktop {
 public:
  Desktop();
  ~Desktop();
  const std::string& display() const { return display_; }
  // Ends the X server, as when the display goes away under the programs that use it.
  void end_x_server() { xvfb_.stop(); }

 private:
  Process xvfb_;
  Process window_manager_;
  std::string display_;
};

// A private D-Bus session bus: dbus-daemon with a config of its own (written to `config_folder`) and
// its socket in `socket_folder`. Sets the bus address for every process started afterwards.
class SessionBus {
 public:
  SessionBus(const std::string& config_folder, const std::string& socket_folder);
  ~SessionBus();

 private:
  Process daemon_;
};

// The folders of a test's session: a fresh scratch folder named after the running test, holding the
// webview's data, cache and config folders, and a short runtime folder of mode 0700 (a socket's path
// has room for about a hundred bytes; the single-instance rendezvous takes no other). Sets the
// variables that name them for every process started afterwards.
struct SessionFolders {
  SessionFolders();
  ~SessionFolders();
  SessionFolders(const SessionFolders&) = delete;
  SessionFolders& operator=(const SessionFolders&) = delete;

  std::string dir;
  std::string runtime;
};

// What every end-to-end test runs in: its own folders, a private X desktop and a private session bus.
class Session {
 public:
  Session() : desktop_(), bus_(folders_.dir, folders_.runtime) {}

  const std::string& dir() const { return folders_.dir; }
  // Starts `argv` (argv[0] found on PATH) with its output in <stem>.out and <stem>.err of the folder.
  Process start(const std::vector<std::string>& argv, const std::string& stem = "app") const;
  // What the process started under `stem` has written so far, labelled, for a failing test's log.
  std::string output_of(const std::string& stem = "app") const;
  const std::string& runtime_dir() const { return folders_.runtime; }
  void end_x_server() { desktop_.end_x_server(); }

 private:
  SessionFolders folders_;
  Desktop desktop_;
  SessionBus bus_;
};

// The demo page served on 127.0.0.1; the page's reports are read back from the request log.
class DemoServer {
 public:
  DemoServer(const std::string& folder, int port, const std::string& log_file);
  // Every report the page has sent so far, in order.
  std::vector<fw::Json> reports() const;
  std::optional<fw::Json> find_report(const std::function<bool(const fw::Json&)>& match) const;
  // Waits up to `timeout` for a report that `match` takes; gives up early once `app` has ended.
  std::optional<fw::Json> wait_for_report(Process& app, const std::function<bool(const fw::Json&)>& match,
                                          std::chrono::milliseconds timeout) const;
  // For a failing test's log: every report so far, one a line.
  std::string reports_text() const;

 private:
  std::string log_file_;
  Process server_;
};

// Visible top-level windows of a process: X id, title, width and height.
struct VisibleWindow {
  std::string id;
  std::string title;
  int width = 0, height = 0;
};
std::vector<VisibleWindow> visible_windows_of(pid_t pid);
// Saves a picture of one window; false when ImageMagick fails.
bool screenshot(const std::string& window_id, const std::string& png_path);
// Asks the window manager to close the window, as its close button does.
bool request_close(const std::string& window_id);

}  // namespace e2e

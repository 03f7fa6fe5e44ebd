/*
 * Helpers for the end-to-end tests that start child processes with posix_spawn, bring up a private
 * Xvfb display with openbox, a private dbus-daemon and a loopback Python web server, and inspect
 * windows through xdotool, ImageMagick and Xlib. Each helper that needs a service exports its
 * address with setenv, and every later Process::start passes environ, so the order in which
 * Session builds its members decides what each child sees. Process owns a pid and ends it on
 * destruction, so each service lives exactly as long as its owning object.
 */
#include "tests/e2e/desktop.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// Last: Xlib defines macros that would clash with the names above.
#include <X11/Xlib.h>

// Handed to posix_spawnp so children inherit every setenv made so far, such as DISPLAY and
// DBUS_SESSION_BUS_ADDRESS.
extern char** environ;

namespace e2e {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Only the command's stdout is collected, and its exit status is discarded; callers append
// 2>/dev/null where stderr would otherwise reach the test log.
std::string run_and_capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) fail("cannot run " + command);
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// A '%' followed by two more characters becomes the byte those two hex digits give, so "a%41"
// yields "aA"; a '%' near the end without two characters after it is copied as is.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// True only when something is listening on the loopback port, since connect fails otherwise; the
// socket is closed either way.
bool port_accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Process::~Process() { stop(); }

Process Process::start(const std::vector<std::string>& argv, const std::string& out_file, const std::string& err_file,
                       int pass_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin reads /dev/null, so nothing it runs can block waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
  // With pass_fd the child keeps 0–3 and everything from 4 up is closed; without it, everything
  // from 3 up is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, pass_fd >= 0 ? 4 : 3);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Process p;
  // Failure to spawn is reported through rc, not errno, which is why strerror takes rc.
  const int rc = ::posix_spawnp(&p.pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) fail("cannot start " + argv[0] + ": " + std::strerror(rc));
  return p;
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      // Clearing pid_ marks the child as reaped, so stop and the destructor do not signal a pid
      // that may have been reused.
      pid_ = -1;
      // A SIGKILL death, signal 9, comes back as 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A negative result, such as when the child was already reaped elsewhere, also ends the wait
    // with no value.
    if (got < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void Process::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  // SIGTERM gets three seconds before SIGKILL; a child that outlives both is left as is, with pid_
  // unchanged.
  if (!wait_exit(3s)) {
    ::kill(pid_, SIGKILL);
    (void)wait_exit(3s);
  }
}

// The predicate is checked at least once, so a zero timeout still gives one try; between tries it
// sleeps 50 ms.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) fail("cannot write " + path);
}

std::string scratch_dir(const std::string& name) {
  const auto dir = std::filesystem::current_path() / "e2e-scratch" / name;
  // Any folder left by an earlier run is removed first, so each test starts from an empty one.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

Desktop::Desktop() {
  // Xvfb picks a free display number and writes it to the pipe once it accepts clients.
  int fds[2];
  if (::pipe(fds) != 0) fail("pipe failed");
  // Xvfb receives the pipe's write end as descriptor 3, the descriptor "-displayfd 3" names.
  xvfb_ = Process::start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, "/dev/null",
                         "/dev/null", fds[1]);
  ::close(fds[1]);
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  if (number.empty()) fail("Xvfb did not start");
  // The digits Xvfb wrote, for example "1", become ":1".
  display_ = ":" + number;
  ::setenv("DISPLAY", display_.c_str(), 1);
  window_manager_ = Process::start({"openbox"});
  // openbox announces itself on the root window once it manages windows.
  if (!eventually([] { return run_and_capture("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos; }, 30s))
    fail("openbox did not start");
}

Desktop::~Desktop() {
  window_manager_.stop();
  xvfb_.stop();
}

SessionBus::SessionBus(const std::string& config_folder, const std::string& socket_folder) {
  const std::string socket = socket_folder + "/bus";
  const std::string config = config_folder + "/bus.conf";
  // The config lets any client send, receive and own any name on a bus listening only on the given
  // unix socket.
  write_file(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=" + socket +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                     "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
  daemon_ = Process::start({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config}, "/dev/null",
                           config_folder + "/dbus-daemon.err");
  // The socket file appearing is the sign that the daemon is accepting connections.
  if (!eventually([&] { return std::filesystem::exists(socket); }, 30s)) fail("the private session bus did not start");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
}

SessionBus::~SessionBus() {
  daemon_.stop();
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

SessionFolders::SessionFolders() : dir(scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
  std::string tmpl = "/tmp/selvarin-e2e-XXXXXX";
  // mkdtemp rewrites the X's in place and creates the folder with mode 0700.
  if (!::mkdtemp(tmpl.data())) fail("cannot make the runtime folder");
  runtime = tmpl;
  // Software rendering under Xvfb is much lighter without the compositing path.
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

SessionFolders::~SessionFolders() {
  std::error_code ec;
  // Only the runtime folder is removed, with errors ignored; the scratch folder with the process
  // output stays.
  std::filesystem::remove_all(runtime, ec);
}

Process Session::start(const std::vector<std::string>& argv, const std::string& stem) const {
  // With the default stem, output goes to <dir>/app.out and <dir>/app.err.
  return Process::start(argv, dir() + "/" + stem + ".out", dir() + "/" + stem + ".err");
}

std::string Session::output_of(const std::string& stem) const {
  return "--- " + stem + " stdout\n" + read_file(dir() + "/" + stem + ".out") + "--- " + stem + " stderr\n" +
         read_file(dir() + "/" + stem + ".err");
}

DemoServer::DemoServer(const std::string& folder, int port, const std::string& log_file) : log_file_(log_file) {
  // Refusing an already busy port keeps a server left over from elsewhere from being taken for
  // this one.
  if (port_accepts(port)) fail("port " + std::to_string(port) + " is already taken");
  server_ = Process::start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                            folder},
                           "/dev/null", log_file);
  if (!eventually([port] { return port_accepts(port); }, 30s)) fail("the demo server did not start");
}

std::vector<fw::Json> DemoServer::reports() const {
  // Captures the raw query string of each GET /report request, up to the space before the
  // protocol.
  static const std::regex request("\"GET /report\\?([^ ]*) HTTP");
  std::vector<fw::Json> out;
  std::istringstream log(read_file(log_file_));
  std::string line;
  std::smatch m;
  while (std::getline(log, line)) {
    if (!std::regex_search(line, m, request)) continue;
    // Parsing without exceptions turns a malformed query into a discarded value, which is skipped.
    fw::Json doc = fw::Json::parse(percent_decode(m[1].str()), nullptr, false);
    if (!doc.is_discarded()) out.push_back(std::move(doc));
  }
  return out;
}

// Rereads the whole log on each call and returns the earliest report that matches.
std::optional<fw::Json> DemoServer::find_report(const std::function<bool(const fw::Json&)>& match) const {
  for (const auto& r : reports())
    if (match(r)) return r;
  return std::nullopt;
}

std::optional<fw::Json> DemoServer::wait_for_report(Process& app, const std::function<bool(const fw::Json&)>& match,
                                                    std::chrono::milliseconds timeout) const {
  std::optional<fw::Json> found;
  // Each poll stores the latest search result; the zero-timeout wait_exit also reaps the app once
  // it has ended, so a later wait_exit on it returns no value.
  eventually([&] { return (found = find_report(match)).has_value() || app.wait_exit(std::chrono::milliseconds(0)); },
             timeout);
  return found;
}

std::string DemoServer::reports_text() const {
  std::string text = "--- reports\n";
  for (const auto& r : reports()) text += r.dump() + "\n";
  return text;
}

std::vector<VisibleWindow> visible_windows_of(pid_t pid) {
  std::vector<VisibleWindow> out;
  // xdotool prints one window id per line.
  std::istringstream ids(run_and_capture("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  static const std::regex geometry("Geometry: ([0-9]+)x([0-9]+)");
  for (std::string id; std::getline(ids, id);) {
    if (id.empty()) continue;
    // getwindowname ends its output with a newline, which is stripped below.
    VisibleWindow w{.id = id, .title = run_and_capture("xdotool getwindowname " + id), .width = 0, .height = 0};
    while (!w.title.empty() && w.title.back() == '\n') w.title.pop_back();
    const std::string g = run_and_capture("xdotool getwindowgeometry " + id);
    std::smatch m;
    // Width and height stay 0 when the geometry output has no "Geometry: WxH" line.
    if (std::regex_search(g, m, geometry)) {
      w.width = std::stoi(m[1].str());
      w.height = std::stoi(m[2].str());
    }
    out.push_back(std::move(w));
  }
  return out;
}

bool screenshot(const std::string& window_id, const std::string& png_path) {
  // ImageMagick's import writes the PNG, and a zero exit status counts as success.
  return std::system(("import -window " + window_id + " " + png_path + " 2>/dev/null").c_str()) == 0;
}

bool request_close(const std::string& window_id) {
  // Opens a fresh connection to the display named by DISPLAY.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  // Takes the decimal id that xdotool prints.
  event.xclient.window = std::stoul(window_id);
  event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // sent on the user's behalf, like a pager
  // A _NET_CLOSE_WINDOW message is sent to the root window with the substructure masks so the
  // window manager receives it; true means only that Xlib sent it, not that the window closed.
  const int sent = XSendEvent(display, DefaultRootWindow(display), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}

}  // namespace e2e

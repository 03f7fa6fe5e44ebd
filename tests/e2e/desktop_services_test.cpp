// The desktop services on the GTK back end under a private X display: the application runs in this
// process with "main" on a page served on loopback; a scenario script plays the page, calls the
// services through the bridge and reports back through the shell command "report".
#include <arpa/inet.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "config/context.hpp"
#include "framework/app/core.hpp"
#include "framework/app/invoke.hpp"
#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"
#include "tests/e2e/desktop.hpp"
#include "tests/e2e/notification_record.hpp"

// Last: Xlib defines macros that would clash with the names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

// A free loopback port, so that this test needs no lock on a fixed one.
int free_port() {
  // Binding to port 0 on loopback lets the kernel choose an unused port; getsockname reads the
  // choice back before the socket is closed, so the port is free again for the demo server.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0;
  if (fd >= 0) ::close(fd);
  // Any failure of socket, bind or getsockname yields 0, which SetUp rejects with ASSERT_NE.
  return ok ? ntohs(addr.sin_port) : 0;
}

// The program that NotificationServer starts in the notification test; the value comes from the
// build as a macro.
const std::string kNotificationServer = SELVARIN_E2E_NOTIFICATION_SERVER;

class DesktopServicesTest : public ::testing::Test {
 protected:
  // The demo server serves a one-line page from the site folder on the chosen port and logs to
  // server.log, which TearDown prints when the test fails. An ASSERT failure here leaves SetUp
  // early, so server_ stays empty.
  void SetUp() override {
    std::filesystem::create_directories(session_.dir() + "/site");
    std::ofstream(session_.dir() + "/site/index.html") << "<!doctype html><title>desktop services</title><p>e2e</p>\n";
    port_ = free_port();
    ASSERT_NE(port_, 0);
    server_.emplace(session_.dir() + "/site", port_, session_.dir() + "/server.log");
  }

  // Runs the application until the test calls quit() (at most 60 seconds). `scenario` is the last
  // page script of "main"; each report of the page reaches `on_report` on the loop thread.
  void run_app(std::string scenario, std::function<void(const fw::Json&)> on_report) {
    scenario_ = std::move(scenario);
    fw::AppContext ctx = config::build_context();
    ctx.settings.build.frontend_dist =
        fw::RemoteUrl{fw::Url::parse("http://127.0.0.1:" + std::to_string(port_) + "/").value()};
    auto& entries = ctx.settings.app.window_entries;
    // Only the "main" entry is kept; at(0) throws std::out_of_range if the context had none. It is
    // made visible so that xdotool searches by window title can find it.
    std::erase_if(entries, [](const fw::WindowEntry& e) { return e.label != "main"; });
    entries.at(0).visible = true;
    ctx.page_scripts->push_back(scenario_);

    backend_ = fw::make_backend();
    fw::Builder builder = fw::default_builder();
    // Three services under test plus a handler for the page's "report" command; returning false
    // leaves every other command to the rest of the application.
    builder.add_service(fw::make_global_shortcut_service())
        .add_service(fw::make_notification_service())
        .add_service(fw::make_dialog_service())
        .invoke_handler([on_report](fw::Invocation inv) {
          if (inv.message.command != "report") return false;
          // std::get throws std::bad_variant_access if the payload is not JSON.
          on_report(std::get<fw::Json>(inv.message.payload));
          // Resolving with null settles the promise that report() returned on the page, so chains
          // that wait on a report go on.
          inv.resolver.resolve(nullptr);
          return true;
        });
    // The guard fires every 60 seconds until it is removed below; each firing records a failure
    // and stops the loop, so a scenario that never reports cannot hang the test.
    guint guard = g_timeout_add_seconds(60, [](gpointer self) -> gboolean {
      ADD_FAILURE() << "the loop ran into its time limit";
      static_cast<DesktopServicesTest*>(self)->quit();
      return G_SOURCE_CONTINUE;
    }, this);
    // run blocks until quit(); the lambda runs once the loop is up and starts the application on
    // it with a pool of two threads. ok() is false only when the loop itself did not start.
    const bool ran = backend_->run([&] {
      auto app = builder.start(std::move(ctx), backend_, fw::make_thread_pool_runtime(2));
      if (!app) {
        ADD_FAILURE() << app.error().message;
        // quit() right away so that run returns instead of waiting for the guard.
        return quit();
      }
      // Kept after the loop ends so its services can be shut down below.
      app_.emplace(*app);
    }).ok();
    EXPECT_TRUE(ran) << "the loop did not start";
    // The guard captures this fixture, so it must not outlive run_app.
    g_source_remove(guard);
    // Services shut down only after the loop has returned; the shortcut test relies on this to
    // find its keys released afterwards.
    if (app_) app_->core().shutdown_services();
  }

  // Called from report callbacks on the loop thread, from the guard and from the start failure
  // path.
  void quit() { backend_->quit(); }

  void TearDown() override {
    // The shared bus connection of this process (the file chooser opens one) would end the process
    // when the session's bus goes with the fixture.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      // With exit-on-close left on, GDBus would end this process when the session bus closes.
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
    if (HasFailure()) std::cerr << "--- server log\n" << read_file(session_.dir() + "/server.log");
  }

  // Members are destroyed in reverse order, so app_, backend_ and server_ go before the session
  // they depend on.
  Session session_;
  int port_ = 0;
  std::optional<DemoServer> server_;
  std::string scenario_;
  std::shared_ptr<fw::Backend> backend_;
  std::optional<fw::App> app_;
};

// The page's own helpers: report(value) and a start once the page has loaded.
std::string page(const std::string& body) {
  // Wraps `body` in a function run on the page's load event: `s` is window.selvarin, report()
  // invokes "report", and fail() reports {error: message}. A synchronous throw in `body` goes to
  // fail(); `body` is pasted in as JavaScript, so it must be valid statements.
  return "(function(){var s=window.selvarin;"
         "function report(v){return s.invoke('report',v);}"
         "function fail(e){report({error:String(e&&e.message||e)});}"
         "addEventListener('load',function(){try{" + body + "}catch(e){fail(e);}});})();";
}

// First report follows the bridge's notify; the second comes from the web Notification API's
// onshow or onerror.
TEST_F(DesktopServicesTest, ANotificationReachesTheDesktopsServer) {
  NotificationServer notifications(kNotificationServer, session_.dir());
  std::vector<fw::Json> reports;
  run_app(page("var n=s.notification;"
               "n.requestPermission().then(function(p){"
               "return n.notify({title:'Build done',body:'3 <b>warnings</b> & more',icon:'dialog-information'})"
               ".then(function(v){report({permission:p,notified:v});});}).then(function(){"
               "return Notification.requestPermission();}).then(function(p){"
               "var web=new Notification('From the web',{body:'plain'});"
               "web.onshow=function(){report({web:p,shown:true});};web.onerror=function(){report({web:p,shown:false});};"
               "}).catch(fail);"),
          [&](const fw::Json& r) {
            reports.push_back(r);
            // Two reports end the run; an error ends it early so the loop does not wait for the
            // guard.
            if (reports.size() == 2 || r.contains("error")) quit();
          });
  // The page's own web notifications reach the server too.
  EXPECT_EQ(reports, (std::vector<fw::Json>{{{"permission", "granted"}, {"notified", nullptr}},
                                            {{"web", "granted"}, {"shown", true}}}));
  // The bridge's body arrives with <, > and & escaped, e.g. '3 <b>warnings</b> & more' becomes '3
  // &lt;b&gt;warnings&lt;/b&gt; &amp; more'; the test server advertises "body-markup". The web
  // notification has no icon, so it arrives as an empty string.
  const std::vector<fw::Json> expected{{{"appName", "selvarin"},
                                        {"icon", "dialog-information"},
                                        {"summary", "Build done"},
                                        {"body", "3 &lt;b&gt;warnings&lt;/b&gt; &amp; more"}},
                                       {{"appName", "selvarin"}, {"icon", ""}, {"summary", "From the web"},
                                        {"body", "plain"}}};
  EXPECT_EQ(notifications.received(), expected);
}

// No NotificationServer is started here, so nothing owns the notification name on the bus.
TEST_F(DesktopServicesTest, WithoutANotificationServerPermissionIsDenied) {
  fw::Json reported;
  run_app(page("var n=s.notification;"
               "n.isPermissionGranted().then(function(g){return n.notify('x').then(function(){report({granted:g});},"
               "function(e){report({granted:g,refusal:e.message});});}).catch(fail);"),
          [&](const fw::Json& r) {
            reported = r;
            quit();
          });
  EXPECT_EQ(reported, (fw::Json{{"granted", false}, {"refusal", "no notification server answered"}}));
}

TEST_F(DesktopServicesTest, AMessageDialogIsAnsweredWithAKeyWhileTheLoopGoesOn) {
  // Return chooses the default button, the affirmative one.
  Process user = Process::start({"xdotool", "search", "--sync", "--name", "^Backup check$", "windowactivate", "--sync",
                                 "windowfocus", "--sync", "key", "Return"},
                                session_.dir() + "/user.out", session_.dir() + "/user.err");
  std::vector<fw::Json> reports;
  // The version call is made while the dialog is still open; only the dialog's answer stops the
  // loop.
  run_app(page("s.dialog.message('Disk is full',{title:'Backup check',kind:'warning',okLabel:'Understood'})"
               ".then(function(a){report({answer:a});},fail);"
               "s.invoke('plugin:app|version').then(function(v){report({during:v});},fail);"),
          [&](const fw::Json& r) {
            reports.push_back(r);
            if (r.contains("answer") || r.contains("error")) quit();
          });
  // "during" coming first shows the bridge answered another call while the dialog waited for a
  // key.
  EXPECT_EQ(reports, (std::vector<fw::Json>{{{"during", "0.3.1"}}, {{"answer", "Understood"}}}));
  // wait_exit returns the exit code, or nothing if xdotool is still running after 10 seconds.
  EXPECT_EQ(user.wait_exit(10s), 0);
}

TEST_F(DesktopServicesTest, AFileChooserIsAnsweredWithAPath) {
  const std::string folder = session_.dir() + "/pick";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/notes.txt") << "notes\n";
  // The location field takes the path, then Return opens it (`type` takes every argument after it, so
  // the key comes from a second run).
  const std::string answer = "xdotool search --sync --name '^Pick notes$' windowactivate --sync windowfocus --sync "
                             "key ctrl+l type --delay 20 '" + folder + "/notes.txt' && xdotool key Return";
  // Run through sh -c so that the && chain starts the second xdotool only after the first
  // succeeded.
  Process user = Process::start({"sh", "-c", answer}, session_.dir() + "/user.out", session_.dir() + "/user.err");
  fw::Json reported;
  const fw::Json options = {{"title", "Pick notes"},
                            {"defaultPath", folder},
                            {"filters", {{{"name", "Text"}, {"extensions", {"txt"}}}}}};
  // options.dump() is JSON, which the page reads as an object literal.
  run_app(page("s.dialog.open(" + options.dump() + ").then(function(p){report({paths:p});},fail);"),
          [&](const fw::Json& r) {
            reported = r;
            quit();
          });
  // A single chosen file comes back as a string, not an array.
  EXPECT_EQ(reported, (fw::Json{{"paths", folder + "/notes.txt"}}));
  EXPECT_EQ(user.wait_exit(10s), 0);
}

// Another program on the same display, grabbing keys for itself.
class OtherProgram {
 public:
  // Connects to the display named by DISPLAY, as a separate client from the application.
  OtherProgram() : display_(XOpenDisplay(nullptr)) {}
  ~OtherProgram() {
    if (display_) XCloseDisplay(display_);
  }
  // Whether the X server let this program grab the keys.
  bool grab(KeySym key, unsigned modifiers) {
    // refused_ is static because the error handler is converted to a plain function pointer and
    // cannot capture.
    refused_ = false;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      if (e->error_code == BadAccess) refused_ = true;
      return 0;
    });
    // X errors arrive asynchronously; XSync waits until the server has handled the grab, so a
    // BadAccess reaches the temporary handler before the previous one is restored. Other error
    // codes are ignored.
    XGrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !refused_;
  }

 private:
  static inline bool refused_ = false;
  Display* display_;
};

TEST_F(DesktopServicesTest, AGlobalShortcutReachesThePageWhateverTheLocks) {
  std::vector<fw::Json> events;
  std::optional<Process> user;
  run_app(page("var g=s.globalShortcut;"
               "g.register('CommandOrControl+Shift+K',function(p){report({event:p});})"
               ".then(function(){return g.isRegistered('ctrl+shift+k');})"
               ".then(function(r){report({registered:r});},fail);"),
          [&](const fw::Json& r) {
            if (r.contains("registered")) {
              EXPECT_EQ(r["registered"], true);
              // Once as it is, once with Caps Lock on.
              user = Process::start({"xdotool", "key", "ctrl+shift+k", "Caps_Lock", "ctrl+shift+k", "Caps_Lock"});
              return;
            }
            // Events are stored by their payload; any other report, such as an error, is stored
            // whole and makes the comparison fail.
            events.push_back(r.value("event", r));
            if (events.size() == 4 || r.contains("error")) quit();
          });
  const fw::Json pressed = {{"shortcut", "CommandOrControl+Shift+K"}, {"state", "pressed"}};
  const fw::Json released = {{"shortcut", "CommandOrControl+Shift+K"}, {"state", "released"}};
  EXPECT_EQ(events, (std::vector<fw::Json>{pressed, released, pressed, released}));
  // Released at shutdown: another program may take the keys now.
  EXPECT_TRUE(OtherProgram().grab(XK_k, ControlMask | ShiftMask));
}

// The server repeats held keys quickly, as a desktop's keyboard settings would.
void repeat_held_keys() {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  XAutoRepeatOn(display);
  // A 150 ms delay and 30 ms interval: held for one second, a key repeats about (1000 - 150) / 30
  // ≈ 28 times.
  EXPECT_TRUE(XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 150, 30));
  XSync(display, False);
  XCloseDisplay(display);
}

TEST_F(DesktopServicesTest, AShortcutHeldDownIsOnePressAndOneRelease) {
  repeat_held_keys();
  std::vector<fw::Json> events;
  std::optional<Process> user;
  run_app(page("var g=s.globalShortcut;"
               "g.register('CommandOrControl+Shift+K',function(p){report({event:p});})"
               ".then(function(){report({registered:true});},fail);"),
          [&](const fw::Json& r) {
            if (r.contains("registered")) {
              // Held for many repeats of the key.
              user = Process::start({"xdotool", "keydown", "ctrl+shift+k", "sleep", "1", "keyup", "ctrl+shift+k"});
              return;
            }
            events.push_back(r.value("event", r));
            if (r.contains("error")) return quit();
            // Stops 500 ms after the first release rather than at once, so any late repeated press
            // would still be recorded and fail the comparison.
            if (events.back().value("state", "") != "released") return;
            // Whatever a repeat would still send arrives before this.
            g_timeout_add(500, [](gpointer backend) {
              static_cast<fw::Backend*>(backend)->quit();
              return G_SOURCE_REMOVE;
            }, backend_.get());
          });
  const fw::Json pressed = {{"shortcut", "CommandOrControl+Shift+K"}, {"state", "pressed"}};
  const fw::Json released = {{"shortcut", "CommandOrControl+Shift+K"}, {"state", "released"}};
  EXPECT_EQ(events, (std::vector<fw::Json>{pressed, released}));
}

TEST_F(DesktopServicesTest, AWindowIsDraggedOnlyWhileAButtonIsHeld) {
  std::vector<fw::Json> reports;
  std::optional<Process> user;
  run_app(page("var w=s.window;"
               "addEventListener('mousedown',function(){"
               "w.startDragging({}).then(function(v){report({held:v});},function(e){report({held:e.message});});});"
               "w.startDragging({}).then(function(v){report({unheld:v});},function(e){report({unheld:e.message});});"),
          [&](const fw::Json& r) {
            reports.push_back(r);
            if (r.contains("unheld")) {
              // The pointer is pressed inside the main window for half a second, so the page's
              // mousedown listener calls startDragging while the button is held; "%1" is the first
              // window the search found.
              user = Process::start({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^SelVaRin$",
                                     "mousemove", "--window", "%1", "200", "200", "mousedown", "1", "sleep", "0.5",
                                     "mouseup", "1"});
              return;
            }
            // The second report, from the held drag, ends the run.
            quit();
          });
  EXPECT_EQ(reports, (std::vector<fw::Json>{{{"unheld", "a window is dragged only while a mouse button is held"}},
                                            {{"held", nullptr}}}));
}

// Whether a pop-up menu of this process is on the screen.
bool a_menu_is_shown() {
  bool shown = false;
  // GTK lists its toplevels without references, so g_list_free frees the list only.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    // A shown pop-up menu sits as the mapped child of its own toplevel; it is cancelled once seen
    // so it does not stay up for later tests.
    if (GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) {
      shown = true;
      gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
    }
  }
  g_list_free(toplevels);
  return shown;
}

// GTK's warnings and criticals in this process since the last call, still written as usual.
std::vector<std::string> gtk_complaints() {
  // GLib accepts a writer function only once per process, hence the static flag that installs it
  // on the first call.
  static std::vector<std::string> complaints;
  [[maybe_unused]] static const bool installed = [] {
    g_log_set_writer_func([](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
      std::string domain, message;
      for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
        if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
      }
      // Collects Gtk warnings and criticals, then hands every message to the default writer so
      // output is unchanged.
      if (domain == "Gtk" && (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) complaints.push_back(message);
      return g_log_writer_default(level, fields, count, nullptr);
    }, nullptr, nullptr);
    return true;
  }();
  // Returns the collected messages and leaves the list empty for the next call.
  return std::exchange(complaints, {});
}

TEST_F(DesktopServicesTest, APopupMenuCalledFromAPageAppearsAtThePointer) {
  // The first call installs the writer and drops anything collected earlier.
  gtk_complaints();
  fw::Json reported;
  bool shown = false;
  run_app(page("var m=s.menu;"
               "m.new({kind:'item',id:'pick',text:'Pick'}).then(function(i){return m.new({kind:'menu',items:[i.rid]});})"
               ".then(function(bar){return m.popup({rid:bar.rid});})"
               ".then(function(v){report({popup:v});},function(e){report({popup:e.message});});"),
          [&](const fw::Json& r) {
            reported = r;
            // Checked before quit(), while the loop still runs and the menu may still be mapped.
            shown = a_menu_is_shown();
            quit();
          });
  EXPECT_EQ(gtk_complaints(), std::vector<std::string>{});
  EXPECT_EQ(reported, (fw::Json{{"popup", nullptr}}));
  EXPECT_TRUE(shown) << "the page was told the menu popped up";
}

TEST_F(DesktopServicesTest, AShortcutTakenByAnotherProgramIsRefused) {
  OtherProgram other;
  // The other client takes Ctrl+Alt+J first, so the application's grab of it is refused;
  // Ctrl+Alt+L then shows the service still registers after a refusal.
  ASSERT_TRUE(other.grab(XK_j, ControlMask | Mod1Mask));
  fw::Json reported;
  run_app(page("var g=s.globalShortcut;"
               "g.register('Ctrl+Alt+J',function(){}).then(function(){report({taken:'registered'});},"
               "function(e){return g.isRegistered('Ctrl+Alt+J').then(function(r){"
               "return g.register('Ctrl+Alt+L',function(){}).then(function(){"
               "report({taken:e.message,registered:r,other:'registered'});});});}).catch(fail);"),
          [&](const fw::Json& r) {
            reported = r;
            quit();
          });
  EXPECT_EQ(reported, (fw::Json{{"taken", "cannot register `Ctrl+Alt+J`: it is taken by another program"},
                                {"registered", false},
                                {"other", "registered"}}));
}

}  // namespace
}  // namespace e2e

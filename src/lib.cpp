/*
 * Starts the shell and hands over from the loading window to the main one. process_entry names the
 * main thread, stores the arguments, ignores SIGPIPE and turns every failure into exit code 101.
 * run binds the crash reporter, assembles the builder with its services, setup state and command
 * dispatcher, then builds the application context on its own 8 MiB-stack thread before running.
 * The setup hook starts the backend task, points "splash" at an inline data URL and starts a
 * watcher. Each set_complete call marks one task done, then destroys "splash" and shows "main".
 */
#include "src/lib.hpp"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <optional>

#include "framework/base/percent.hpp"
#include "framework/base/stdio.hpp"
#include "framework/crash/client.hpp"
#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"
#include "selvarin/build_settings.hpp"
#include "splash/splash_page.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMain = "main";
constexpr std::string_view kSplash = "splash";
// 8u << 20 is 8 × 1,048,576 = 8,388,608 bytes, the 8 MiB named in check_pthread's message.
constexpr size_t kContextThreadStack = 8u << 20;
constexpr auto kSplashCheckInterval = 5s;

// Every error event is sent (sample rate 1.0), no performance traces are taken, no personal data
// is attached and invalid certificates are refused.
fw::crash::Options crash_report_options() {
  fw::crash::Options o;
  o.sample_rate = 1.0;
  o.traces_sample_rate = 0.0;
  o.max_breadcrumbs = 100;
  o.shutdown_timeout = 2s;
  o.default_integrations = true;
  o.auto_session_tracking = false;
  o.attach_stacktrace = false;
  o.send_default_pii = false;
  o.debug = false;
  o.accept_invalid_certs = false;
  o.trim_backtraces = true;
  return o;
}

// What leaves run once whatever ended it has been reported.
struct ReportedFailure {};

// The context thread's body and its outcome; the thread shares nothing else.
struct ContextJob {
  // Run once on the context thread; it is copied in when the job is made.
  ContextBuilder build;
  // Stays empty when the build throws, which main thread code then treats as a failure.
  std::optional<fw::AppContext> context;
  bool panicked = false;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  fw::set_thread_name("app-context");
  // panicked is true when catch_at_edge returns false. The job lives on the creating function's
  // frame.
  job->panicked = !fw::catch_at_edge([job] { job->context.emplace(job->build()); });
  return nullptr;
}

void check_pthread(int rc) {
  if (rc != 0) fw::panic("unable to create thread with 8MiB stack");
}

// The thread writes into job on this frame, so the join below must come before any return or exit.
fw::AppContext build_context_on_own_thread(ContextBuilder build) {
  ContextJob job{build, std::nullopt, false};
  pthread_attr_t attr;
  check_pthread(pthread_attr_init(&attr));
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  // The thread is made only if the stack size was accepted. rc carries the first failure to
  // check_pthread, after the attributes are freed.
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  check_pthread(rc);
  // The OS name is at most 15 bytes; it only helps debuggers, so a failure changes nothing.
  (void)pthread_setname_np(thread, "app-context");
  if (int join = pthread_join(thread, nullptr); join != 0)
    fw::panic("failed to join the application context thread: " + std::string(std::strerror(join)));
  // Both an escaped failure and a missing context end the process with 101, the same code
  // process_entry returns on failure.
  if (job.panicked || !job.context) {
    fw::err_line("the generated application context panicked during creation");
    fw::exit_process(101);
  }
  return std::move(*job.context);
}

}  // namespace

// --- process entry and run ---

int process_entry(int argc, char** argv, ContextBuilder build_context) {
  fw::set_thread_name("main");
  fw::set_process_args(argc, argv);
  fw::ignore_sigpipe();
  // A ReportedFailure was already reported by run and is swallowed. Anything else is reported
  // here. Both paths return 101.
  try {
    app_main(build_context);
    return 0;
  } catch (const ReportedFailure&) {
  } catch (...) {
    fw::report_current_exception();
  }
  return 101;
}

void app_main(ContextBuilder build_context) { run(build_context); }

fw::Builder make_builder() {
  fw::Builder builder = fw::default_builder();
  builder.add_service(fw::make_single_instance_service(on_second_instance))
      .add_service(fw::make_deep_link_service())
      .add_service(fw::make_global_shortcut_service())
      .add_service(fw::make_notification_service())
      .add_service(fw::make_opener_service())
      .add_service(fw::make_updater_service())
      .add_service(fw::make_dialog_service())
      .add_service(fw::make_process_service());
  builder.manage_emplace<SetupStateMutex>();  // both flags false
  builder.invoke_handler(dispatch_command);
  builder.setup(on_setup);
  return builder;
}

void run(ContextBuilder build_context) {
  // The guard outlives the try block below, so the catch can report while the client is still
  // bound.
  fw::crash::Guard crash_guard = fw::crash::init(selvarin::build::crash_report_dsn, crash_report_options());
  try {
    fw::Builder builder = make_builder();
    fw::AppContext context = build_context_on_own_thread(build_context);
    if (auto s = builder.run(std::move(context)); !s) fw::panic("error while running the application: " + s.error().message);
  } catch (...) {
    // Reported while the client is still bound, whatever was thrown; releasing the guard on the way
    // out then sends it.
    fw::report_current_exception();
    throw ReportedFailure{};
  }
}

// --- start-up state and hand-over ---

void set_complete(const fw::App& app, SetupStateMutex& state, std::string task) {
  fw::out_line("Task completed: " + task);
  auto setup = state.lock();
  // Only "backend" and "frontend" are accepted; any other task name panics.
  if (task == "backend") {
    setup->backend_complete = true;
  } else if (task == "frontend") {
    setup->frontend_complete = true;
  } else {
    fw::panic("invalid task completed!");
  }
  // The hand-over runs on every call, whatever the two flags hold.
  auto splash = app.get_webview_window(kSplash);
  auto main = app.get_webview_window(kMain);
  if (!splash || !main) {
    fw::err_line("Error: Could not find the splash or main window.");
    return;
  }
  if (auto s = splash->destroy(); !s) fw::err_line("Failed to destroy splash screen window: " + s.error().message);
  if (auto s = main->show(); !s) fw::err_line("Failed to show main window: " + s.error().message);
}

fw::Result<fw::Json> invoke_set_complete(const fw::Invocation& invocation) {
  // Either argument missing or of the wrong type returns its error through FW_TRY, and
  // set_complete is not called.
  FW_TRY(SetupStateMutex * state, fw::arg_state<SetupStateMutex>(invocation, "state"));
  FW_TRY(std::string task, fw::arg_string(invocation, "task"));
  set_complete(invocation.app(), *state, std::move(task));
  return nullptr;
}

void run_backend_setup(const fw::App& app) {
  fw::out_line("Performing really heavy backend setup task...");
  fw::out_line("Backend setup task completed!");
  set_complete(app, app.state<SetupStateMutex>(), "backend");
}

// --- setup hook and splash window ---

std::string splash_data_url() { return "data:text/html;charset=utf-8," + fw::percent_encode(splash::splash_page()); }

fw::Status on_setup(fw::App& app) {
  // The heavy setup runs on a spawned task with its own copy of app, so the hook returns without
  // waiting for it.
  app.spawn([app] { run_backend_setup(app); });
  auto splash = app.get_webview_window(kSplash);
  // Without a splash window, setup succeeds with no navigation and no watcher.
  if (!splash) return {};
  splash->on_window_event([app](const fw::WindowEvent& e) { on_splash_window_event(app, e); });
  // The page is percent-encoded so the whole data URL parses as one URL.
  auto url = fw::Url::parse(splash_data_url());
  if (!url) fw::panic("failed to parse data URL");
  if (auto s = splash->navigate(*url); !s) return s;
  // The watcher starts only after the splash navigation succeeded.
  app.spawn(monitor_splash_window(app));
  return {};
}

void on_splash_window_event(const fw::App& app, const fw::WindowEvent& event) {
  // Closing the splash window ends the whole application with code 0.
  if (event.kind == fw::WindowEventKind::CloseRequested) app.exit(0);
}

// --- splash watcher ---

std::string main_window_url(const fw::App& app) {
  const fw::BuildSettings& build = app.config().build;
  // devUrl wins over frontendDist when both are set.
  if (build.dev_url) return build.dev_url->str();
  if (!build.frontend_dist) fw::panic("neither `devUrl` nor `frontendDist` is set in the configuration file");
  struct Text {
    std::string operator()(const fw::RemoteUrl& r) const { return r.url.str(); }
    std::string operator()(const fw::DirectoryPath& d) const { return d.path; }
    // A file list is given as JSON text, so {"a.html", "b.js"} becomes ["a.html","b.js"].
    std::string operator()(const fw::FileList& f) const { return fw::Json(f.files).dump(); }
  };
  return std::visit(Text{}, *build.frontend_dist);
}

fw::Task monitor_splash_window(fw::App app) {
  for (;;) {
    auto splash = app.get_webview_window(kSplash);
    if (!splash) {
      fw::out_line("Splash not found, stopping monitoring.");
      co_return;
    }
    // A failed query panics. A hidden splash ends the watch just as a missing one does.
    auto visible = splash->is_visible();
    if (!visible) fw::panic("failed to ask whether the splash window is visible: " + visible.error().message);
    if (!*visible) {
      fw::out_line("Splash destroyed, stopping monitoring.");
      co_return;
    }
    if (auto main = app.get_webview_window(kMain)) {
      // While the splash stays visible, main is navigated again every kSplashCheckInterval.
      fw::Url url = fw::expect_ok(fw::Url::parse(main_window_url(app)));
      if (auto s = main->navigate(url); !s) fw::panic("failed to navigate the main window: " + s.error().message);
      fw::out_line("Attempted to reload main window...");
    }
    co_await app.sleep(kSplashCheckInterval);
  }
}

// --- page commands ---

bool dispatch_command(fw::Invocation invocation) {
  const std::string& name = invocation.message.command;
  if (name == "set_complete") {
    fw::App app = invocation.app();
    // The invocation is moved into the task, so its resolver is settled there after dispatch has
    // returned true.
    app.spawn([invocation = std::move(invocation)]() mutable {
      invocation.resolver.settle(invoke_set_complete(invocation));
    });
    return true;
  }
  if (name == "greet") {
    auto who = fw::arg_text(invocation, "name");
    // greet settles at once; a missing or unreadable "name" settles with the reader's error.
    invocation.resolver.settle(who ? fw::Result<fw::Json>(greet(*who)) : fw::Result<fw::Json>(std::move(who).error()));
    return true;
  }
  // Unknown commands return false for the caller to deal with.
  return false;
}

// Written once into its own text: a name may be megabytes long.
std::string greet(std::string_view name) {
  constexpr std::string_view kBefore = "Hello ";
  constexpr std::string_view kAfter = ", from C++!";
  std::string greeting;
  greeting.reserve(kBefore.size() + name.size() + kAfter.size());
  greeting.append(kBefore).append(name).append(kAfter);
  return greeting;
}

// --- second instance ---

std::string list_form(const std::vector<std::string>& items) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char ch : items[i]) {
      auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
          } else {
            out += ch;
          }
      }
    }
    out += '"';
  }
  return out + "]";
}

void on_second_instance(const fw::App& app, const std::vector<std::string>& args, const std::string&) {
  fw::out_line("a new app instance was opened with " + list_form(args) + " and the deep link event was already triggered");
  fw::out_line("New instance args: " + list_form(args));
  for (const std::string& arg : args) {
    // Only the first argument containing "://" is forwarded, because the loop breaks after
    // emitting it.
    if (arg.find("://") == std::string::npos) continue;
    fw::out_line("Forwarding Deep Link: " + arg);
    if (auto s = app.emit("app:deep-link-received", fw::Json(arg)); !s)
      fw::panic("failed to emit the deep-link event: " + s.error().message);
    break;
  }
  if (auto main = app.get_webview_window(kMain)) (void)main->set_focus();
  auto main = app.get_webview_window(kMain);
  // A page may have destroyed "main": the link has reached the pages that remain, and the instance
  // goes on serving them.
  if (!main) return fw::err_line("no main window");
  (void)main->set_focus();
}

}  // namespace shell

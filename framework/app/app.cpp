/*
 * Holds the process-level pieces around an application core: the saved command-line arguments, a
 * weak link to the current core for process exit, and the restart path that replaces the process
 * image. WebviewWindow and App are thin handles that share the core. Window operations are either
 * posted to the event loop without waiting or run there through call_on_loop and awaited. Builder
 * fills the core with services, states, a dispatcher and a setup hook, makes it current and builds
 * it. start then calls ready directly on the given backend, while run calls ready from the
 * backend's loop and ends the process through exit_process.
 */
#include "framework/app/app.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "framework/app/core.hpp"
#include "framework/base/executable.hpp"
#include "framework/base/stdio.hpp"
#include "framework/crash/client.hpp"

namespace fw {
namespace {

// A function-local static, so the list exists on first use whatever the static initialization
// order. set_process_args fills it, and exec_program and App::process_args read it.
std::vector<std::string>& process_args_storage() {
  static std::vector<std::string> args;
  return args;
}

// The application whose services the process clean-up shuts down.
std::mutex current_core_mutex;
// Weak, so this process-wide link does not keep a core alive; exit_process shuts services down
// only if the core still exists.
std::weak_ptr<AppCore> current_core;

// Set by App::restart before the exit request, so exit_process replaces the process instead of
// exiting.
std::atomic<bool> restart_requested{false};

// The process ends right after, without releasing the crash-report guard: the report leaves first.
void report_failed_restart(const std::string& reason) {
  // The message goes both to standard error and to the crash reporter, and the flush lets the
  // report leave before _exit.
  const std::string message = "failed to restart: " + reason;
  err_line(message);
  crash::capture_message("error", message);
  crash::flush();
}

// Replaces the process with a new run of the program file; returns only when that fails.
void exec_program() {
  auto path = executable_path();
  if (!path) return report_failed_restart(path.error().message);
  const auto& args = process_args_storage();
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // With no saved arguments, the program path becomes the only argument, so execv still gets a
  // non-empty, null-terminated list.
  if (argv.empty()) argv.push_back(const_cast<char*>(path->c_str()));
  argv.push_back(nullptr);
  ::execv(path->c_str(), argv.data());
  // execv returns only on failure, with errno set.
  report_failed_restart(std::strerror(errno));
}

}  // namespace

std::string demangled_type_name(const std::type_info& t) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the buffer is released with free.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
  // On any demangling failure the mangled name is returned unchanged.
  return status == 0 && name ? std::string(name.get()) : std::string(t.name());
}

void set_process_args(int argc, char** argv) {
  auto& args = process_args_storage();
  args.assign(argv, argv + argc);
  (void)executable_path();  // read before anything can replace the file
}

void exit_process(int code) {
  std::shared_ptr<AppCore> core;
  {
    std::lock_guard g(current_core_mutex);
    // The pointer is taken under the lock and used after it is released, so shutdown_services runs
    // without the mutex held.
    core = current_core.lock();
  }
  if (core) core->shutdown_services();
  std::fflush(nullptr);
  // If exec succeeds, nothing below runs. If it fails, the process exits with 1 whatever code was
  // asked for.
  if (restart_requested) {
    exec_program();
    code = 1;
  }
  // No static destructor may race a worker thread that is still running.
  ::_exit(code);
}

// --- WebviewWindow ---

Status WebviewWindow::show() const {
  // The task holds the core by shared pointer, so the core lives until the task runs. The
  // backend's own result is dropped; the only error reported is a refused post.
  if (!core_->backend().post([c = core_, id = id_] { (void)c->backend().show(id); }))
    return error("failed to show window: the event loop has ended");
  return {};
}

Status WebviewWindow::hide() const {
  if (!core_->backend().post([c = core_, id = id_] { (void)c->backend().hide(id); }))
    return error("failed to hide window: the event loop has ended");
  return {};
}

Status WebviewWindow::destroy() const { return core_->request_destroy(id_); }

Status WebviewWindow::close() const {
  // Unlike show and hide, closing goes through the core's close-request path instead of calling
  // the backend directly.
  if (!core_->backend().post([c = core_, id = id_] { c->window_close_requested(id); }))
    return error("failed to close window: the event loop has ended");
  return {};
}

Status WebviewWindow::set_focus() const {
  if (!core_->backend().post([c = core_, id = id_] { (void)c->backend().set_focus(id); }))
    return error("failed to focus window: the event loop has ended");
  return {};
}

Result<bool> WebviewWindow::is_visible() const {
  // Unlike show, this waits for the loop to run the call and returns its result.
  return core_->call_on_loop<bool>([c = core_, id = id_] { return c->backend().is_visible(id); });
}

Status WebviewWindow::navigate(const Url& url) const {
  // The bool exists only to fit call_on_loop; the caller sees just success or the navigation
  // error.
  auto r = core_->call_on_loop<bool>([c = core_, id = id_, url]() -> Result<bool> {
    if (auto s = c->backend().navigate(id, url); !s) return s.error();
    return true;
  });
  if (!r) return r.error();
  return {};
}

App WebviewWindow::app() const { return App(core_); }

void WebviewWindow::on_window_event(WindowEventListener listener) const {
  core_->add_window_listener(id_, std::move(listener));
}

// --- App ---

std::optional<WebviewWindow> App::get_webview_window(std::string_view label) const {
  return core_->window_by_label(label);
}
std::vector<WebviewWindow> App::webview_windows() const { return core_->all_windows(); }

void* App::find_state(const std::type_info& t) const {
  return core_->find_state(t);
}

const AppSettings& App::config() const { return core_->context().settings; }
const PackageDetails& App::package_info() const { return core_->context().package; }
const std::vector<std::string>& App::process_args() const { return process_args_storage(); }

void App::spawn(Task task) const { fw::spawn(core_->runtime(), std::move(task)); }
void App::spawn(std::function<void()> fn) const { fw::spawn(core_->runtime(), std::move(fn)); }
SleepFor App::sleep(std::chrono::nanoseconds d) const { return SleepFor{&core_->runtime(), d}; }
Runtime& App::runtime() const { return core_->runtime(); }

void App::exit(int code) const { core_->request_exit(code); }
// The flag is set before the exit request, so exit_process will see it.
void App::restart() const {
  restart_requested = true;
  core_->request_exit(0);
}
bool App::run_on_main_thread(std::function<void()> fn) const { return core_->post_to_loop(std::move(fn)); }

Status App::emit(std::string_view event, const Json& payload) const {
  return core_->emit(std::nullopt, event, payload);
}
Status App::emit_to(std::string_view label, std::string_view event, const Json& payload) const {
  return core_->emit(label, event, payload);
}
App::ListenerId App::listen(std::string event, std::function<void(const Json&)> handler) const {
  return core_->listen(std::move(event), std::move(handler));
}
void App::unlisten(ListenerId id) const { core_->unlisten(id); }

Backend& App::backend() const { return core_->backend(); }
MenuBackend* App::menus() const { return core_->backend().menus(); }
Dialogs* App::dialogs() const { return core_->backend().dialogs(); }
Notifications* App::notifications() const { return core_->backend().notifications(); }
GlobalShortcuts* App::global_shortcuts() const { return core_->backend().global_shortcuts(); }
Result<WebviewWindow> App::create_window(const WindowEntry& entry) const { return core_->create_window(entry); }
std::optional<std::string> App::window_label(WindowId id) const { return core_->window_label(id); }
Service* App::service(std::string_view name) const { return core_->find_service(name); }
void App::hand_new_args(const std::vector<std::string>& args, const std::string& cwd) const {
  core_->hand_new_args(args, cwd);
}
bool App::listen_page(WindowId window, std::string event, uint64_t handler_id) const {
  return core_->listen_page(window, std::move(event), handler_id);
}
void App::unlisten_page(WindowId window, std::string_view event, uint64_t handler_id) const {
  core_->unlisten_page(window, event, handler_id);
}
Result<acl::AccessChecker::Converted> App::converted_command_scope(uint64_t scope_id, std::string_view service,
                                                                   const acl::AccessChecker::Converter& convert) const {
  return core_->converted_command_scope(scope_id, service, convert);
}
Result<acl::AccessChecker::Converted> App::converted_plugin_scope(std::string_view plugin, std::string_view service,
                                                                  const acl::AccessChecker::Converter& convert) const {
  return core_->converted_plugin_scope(plugin, service, convert);
}

// --- Builder ---

Builder::Builder() : core_(std::make_shared<AppCore>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::add_service(std::unique_ptr<Service> service) {
  core_->services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::manage_erased(const std::type_info& type, std::shared_ptr<void> value) {
  // try_emplace leaves an existing entry in place, so managing a second state of the same type
  // panics, using the stored readable name, and does not replace the first.
  auto [it, inserted] = core_->states_.try_emplace(std::type_index(type), std::move(value), demangled_type_name(type));
  if (!inserted) panic("state for type '" + it->second.second + "' is already being managed");
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  // Only one dispatcher is kept; a later call replaces the earlier one, and setup works the same
  // way.
  core_->dispatcher_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  core_->setup_hook_ = std::move(hook);
  return *this;
}

void Builder::make_current() const {
  // Before the build: a service that ends the process while it starts still gets the clean-up.
  std::lock_guard g(current_core_mutex);
  current_core = core_;
}

Result<App> Builder::start(AppContext context, std::shared_ptr<Backend> backend, std::shared_ptr<Runtime> runtime) {
  make_current();
  if (auto s = core_->build(std::move(context), std::move(backend), std::move(runtime)); !s) return s.error();
  core_->ready();
  // An exception recorded while ready ran is rethrown here, on the caller's thread.
  if (auto failure = core_->loop_failure()) std::rethrow_exception(failure);
  return core_->handle();
}

Status Builder::run(AppContext context) {
  auto core = core_;
  make_current();
  if (auto s = core->build(std::move(context), make_backend(), nullptr); !s) return s;
  // ready runs as the loop's start callback, and run returns only once the loop has ended.
  if (auto s = core->backend().run([core] { core->ready(); }); !s) return s;
  if (auto failure = core->loop_failure()) std::rethrow_exception(failure);
  // exit_process ends in _exit, so this call never returns; a missing exit code counts as 0.
  exit_process(core->exit_code().value_or(0));
}

}  // namespace fw

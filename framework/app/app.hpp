#pragma once
// The application handle, window handles and the builder. The handle is cheap to clone and is
// cloned into every task and closure that needs it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "framework/app/backend.hpp"
#include "framework/app/app_context.hpp"
#include "framework/app/runtime.hpp"
#include "framework/base/json.hpp"
#include "framework/base/panic.hpp"
#include "framework/base/result.hpp"

namespace fw {

class AppCore;
class App;
class Service;
struct Invocation;

std::string demangled_type_name(const std::type_info& t);

using WindowEventListener = std::function<void(const WindowEvent&)>;

// A window with its webview, found by label. Operations from other threads are requests posted to
// the event loop.
class WebviewWindow {
 public:
  WebviewWindow(std::shared_ptr<AppCore> core, std::string label, WindowId id)
      : core_(std::move(core)), label_(std::move(label)), id_(id) {}

  const std::string& label() const { return label_; }
  WindowId id() const { return id_; }

  Status show() const;
  Status hide() const;
  // Destroys the window without a close request.
  Status destroy() const;
  // A close request to the listeners, then the close.
  Status close() const;
  Status set_focus() const;
  Result<bool> is_visible() const;
  Status navigate(const Url& url) const;
  void on_window_event(WindowEventListener listener) const;
  App app() const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
  WindowId id_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
  std::vector<WebviewWindow> webview_windows() const;

  // Managed state by type.
  template <class T>
  T* try_state() const {
    return static_cast<T*>(find_state(typeid(T)));
  }
  template <class T>
  T& state() const {
    if (T* s = try_state<T>()) return *s;
    panic("state() called before manage() for " + demangled_type_name(typeid(T)));
  }

  const AppSettings& config() const;
  const PackageDetails& package_info() const;
  const std::vector<std::string>& process_args() const;

  void spawn(Task task) const;
  void spawn(std::function<void()> fn) const;
  SleepFor sleep(std::chrono::nanoseconds d) const;
  Runtime& runtime() const;

  // Asks the event loop to end the process with `code` after the clean-up.
  void exit(int code) const;
  // Asks the event loop to end like exit(0); the clean-up then starts the program file again in
  // this process, with the process's original arguments, instead of ending it.
  void restart() const;
  // Runs fn on the event-loop thread; false when the loop has ended.
  bool run_on_main_thread(std::function<void()> fn) const;

  // Events with JSON payloads, to every page and every listener.
  Status emit(std::string_view event, const Json& payload) const;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) const;
  using ListenerId = uint64_t;
  ListenerId listen(std::string event, std::function<void(const Json&)> handler) const;
  void unlisten(ListenerId id) const;

  // --- what the services reach ---
  // The window back end, for operations on windows; loop thread only.
  Backend& backend() const;
  // The back end's desktop integrations; nullptr where it has none. Loop thread only.
  MenuBackend* menus() const;
  Dialogs* dialogs() const;
  Notifications* notifications() const;
  GlobalShortcuts* global_shortcuts() const;
  Result<WebviewWindow> create_window(const WindowEntry& entry) const;
  // The label of a live window.
  std::optional<std::string> window_label(WindowId id) const;
  // A service by plugin name.
  Service* service(std::string_view name) const;
  // Hands a second instance's command line to every service, in registration order.
  void hand_new_args(const std::vector<std::string>& args, const std::string& cwd) const;
  // A page may hold this many listeners at once: each costs memory that the page alone decides on.
  static constexpr size_t kMaxPageListeners = 10000;
  // Registers a listener of the window's page once; false when the page holds as many as it may.
  bool listen_page(WindowId window, std::string event, uint64_t handler_id) const;
  void unlisten_page(WindowId window, std::string_view event, uint64_t handler_id) const;
  // A scope of the access table, converted once by the service and kept; each look-up takes the
  // checker's lock.
  Result<acl::AccessChecker::Converted> converted_command_scope(uint64_t scope_id, std::string_view service,
                                                                const acl::AccessChecker::Converter& convert) const;
  Result<acl::AccessChecker::Converted> converted_plugin_scope(std::string_view plugin, std::string_view service,
                                                               const acl::AccessChecker::Converter& convert) const;

  AppCore& core() const { return *core_; }
  const std::shared_ptr<AppCore>& core_ptr() const { return core_; }

 private:
  void* find_state(const std::type_info& t) const;
  std::shared_ptr<AppCore> core_;
};

// A handle that does not keep the application alive, for callbacks the desktop may make after it.
class WeakApp {
 public:
  explicit WeakApp(const App& app) : core_(app.core_ptr()) {}
  std::optional<App> lock() const {
    if (auto core = core_.lock()) return App(std::move(core));
    return std::nullopt;
  }

 private:
  std::weak_ptr<AppCore> core_;
};

using InvokeHandler = std::function<bool(Invocation)>;
using SetupHook = std::function<Status(App&)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& add_service(std::unique_ptr<Service> service);
  template <class T>
  Builder& manage(T value) {
    auto p = std::make_shared<T>(std::move(value));
    return manage_erased(typeid(T), std::shared_ptr<void>(p, p.get()));
  }
  template <class T, class... Args>
  Builder& manage_emplace(Args&&... args) {
    auto p = std::make_shared<T>(std::forward<Args>(args)...);
    return manage_erased(typeid(T), std::shared_ptr<void>(p, p.get()));
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);

  // Builds the application on this executable's back end and runs its event loop on this thread.
  // On success it never returns: the loop ends the process with the requested exit code.
  Status run(AppContext context);

  // Builds the application on the given back end and runtime and creates its windows, without
  // taking over the process; the caller drives the loop (tests).
  Result<App> start(AppContext context, std::shared_ptr<Backend> backend, std::shared_ptr<Runtime> runtime);

 private:
  Builder& manage_erased(const std::type_info& type, std::shared_ptr<void> value);
  void make_current() const;
  std::shared_ptr<AppCore> core_;
};

// Runs the clean-up (services shut down in reverse order, streams flushed) and ends the process.
[[noreturn]] void exit_process(int code);

// The process's arguments, program path first; recorded by the process entry.
void set_process_args(int argc, char** argv);

}  // namespace fw

#pragma once
// The application's shared state behind every App handle. Internal to the framework.
#include <atomic>
#include <future>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/acl/access.hpp"
#include "framework/app/app.hpp"
#include "framework/app/backend.hpp"
#include "framework/app/app_context.hpp"
#include "framework/app/runtime.hpp"
#include "framework/app/service.hpp"
#include "framework/base/mutex.hpp"
#include "framework/base/web_origin.hpp"
#include "framework/ipc/diagnostics.hpp"

namespace fw {

class AppCore : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  // A page may hold this many listeners at once: each costs memory that the page alone decides on.
  static constexpr size_t kMaxPageListeners = 10000;

  // The listeners of one page, registered through the event service: handler ids by event name.
  class PageListeners {
   public:
    // Registers the handler for the event once; false when the page holds as many as it may.
    bool add(std::string event, uint64_t handler);
    void remove(std::string_view event, uint64_t handler);
    bool listens_to(std::string_view event) const { return by_event_.contains(event); }
    void clear();

   private:
    std::map<std::string, std::set<uint64_t>, std::less<>> by_event_;
    size_t count_ = 0;
  };

  struct WindowRecord {
    std::string label;
    WindowId id = 0;
    std::vector<WindowEventListener> listeners;
    // Set when a destroy is requested: from then on only the loop thread still finds the window,
    // until the destroy is carried out and the record goes.
    bool destroy_requested = false;
    // They belong to the current page, counted by `page`, which each committed load moves on.
    PageListeners page_listeners;
    uint64_t page = 0;
  };

  AppCore();
  ~AppCore() override;

  App handle() { return App(shared_from_this()); }
  // The context, moved in at the start of the run; read-only afterwards.
  const AppContext& context() const { return *context_; }
  // Read once from the context: every page call is judged against it.
  const std::optional<WebOrigin>& frontend_origin() const { return frontend_origin_; }
  // The per-run key, given to pages only through the bridge script.
  const std::string& ipc_key() const { return ipc_key_; }
  Backend& backend() const { return *backend_; }
  const InvokeHandler& dispatcher() const { return dispatcher_; }
  void* find_state(const std::type_info& t) const;
  // Lines about refused page messages, within their budget (loop thread only).
  void refused_message_line(std::string line);
  Runtime& runtime();
  void set_runtime(std::shared_ptr<Runtime> rt);

  // Builds the services and attaches the back end; the first step of every run.
  Status build(AppContext ctx, std::shared_ptr<Backend> backend, std::shared_ptr<Runtime> rt);
  // Creates the configured windows, prepares the assets and calls the setup hook (loop thread).
  void ready();
  // Runs fn on the loop thread: inline when already there, else posted; false when undeliverable.
  bool post_to_loop(std::function<void()> fn);
  // Runs fn on the loop thread and waits for its result.
  template <class R>
  Result<R> call_on_loop(std::function<Result<R>()> fn);

  // Services by plugin name.
  Service* find_service(std::string_view name) const;
  // A second instance's command line, to every service in registration order.
  void hand_new_args(const std::vector<std::string>& args, const std::string& cwd);
  // Runs every service's shutdown, in reverse registration order; once.
  void shutdown_services();

  // --- access ---
  // What the table grants the window's page for the command, with whether application commands are
  // checked; nothing when the window is closing. The one place that takes both the checker's and
  // the windows' locks, in that order.
  struct CallGrants {
    std::string label;
    std::optional<std::vector<acl::CommandGrant>> grants;
    bool checks_app_commands = false;
  };
  std::optional<CallGrants> grants_for_call(WindowId window, std::string_view command, const acl::PageOrigin& origin);
  // The scopes the services convert once, under the checker's lock.
  Result<acl::AccessChecker::Converted> converted_command_scope(uint64_t scope_id, std::string_view service,
                                                                const acl::AccessChecker::Converter& convert);
  Result<acl::AccessChecker::Converted> converted_plugin_scope(std::string_view plugin, std::string_view service,
                                                               const acl::AccessChecker::Converter& convert);
  void inspect_checker(const std::function<void(const acl::AccessChecker&)>& inspect);

  // --- windows ---
  // Look-ups from other threads skip windows whose destroy has been requested.
  std::optional<WebviewWindow> window_by_label(std::string_view label);
  // The label of a live window, read under the window lock.
  std::optional<std::string> window_label(WindowId id);
  std::vector<WebviewWindow> all_windows();
  void add_window_listener(WindowId id, WindowEventListener l);
  // Hides the window from look-ups on other threads, then posts its destroy.
  Status request_destroy(WindowId id);
  Result<WebviewWindow> create_window(const WindowEntry& entry);

  // --- events ---
  Status emit(std::optional<std::string_view> target_label, std::string_view event, const Json& payload);
  App::ListenerId listen(std::string event, std::function<void(const Json&)> handler);
  void unlisten(App::ListenerId id);
  // Registers a listener of the window's page once; false when the page holds as many as it may.
  bool listen_page(WindowId window, std::string event, uint64_t handler_id);
  void unlisten_page(WindowId window, std::string_view event, uint64_t handler_id);

  // --- exit ---
  void request_exit(int code);
  std::optional<int> exit_code() const;
  // A panic on the loop thread ends the process: it quits the loop and is rethrown, to be reported
  // and turned into exit code 101, once the loop has returned.
  void fail_loop(std::exception_ptr e);
  std::exception_ptr loop_failure() const;

  // --- BackendHost ---
  void window_close_requested(WindowId id) override;
  void window_destroyed(WindowId id) override;
  void window_event(WindowId id, const WindowEvent& event) override;
  void page_message(WindowId id, std::string_view body, std::string_view page_url, PageReplyHandle reply) override;
  void page_committed(WindowId id) override;
  // The count of committed loads of a live window.
  std::optional<uint64_t> current_page(WindowId id) const;

 private:
  struct ListeningPage {
    WindowId window;
    uint64_t page;
  };
  void dispatch_window_event(WindowId id, const WindowEvent& event);
  void run_native_listeners(std::string_view event, const Json& payload);
  std::vector<ListeningPage> listening_pages(std::optional<std::string_view> target, std::string_view event) const;
  // Sends the event to each page that is still the one that listened (loop thread).
  void deliver_event(const std::vector<ListeningPage>& pages, const EventMessage& message);
  // Tells the services that the window's page has gone (loop thread).
  void end_page(const std::string& label);
  // Whether a look-up made on this thread still sees the window (windows_mutex_ held).
  bool visible_to_caller(const WindowRecord& w) const;
  template <class F>
  void guarded_on_loop(F&& fn) {
    try {
      fn();
    } catch (...) {
      fail_loop(std::current_exception());
    }
  }
  // The page's side of the bridge, then the services' scripts, then the page scripts.
  std::vector<std::string> init_scripts() const;
  std::string data_directory_for(const WindowEntry& entry) const;

  friend class Builder;  // assembles the services, states and hooks before the run

  std::vector<std::unique_ptr<Service>> services_;  // registration order
  std::map<std::type_index, std::pair<std::shared_ptr<void>, std::string>> states_;
  InvokeHandler dispatcher_;
  SetupHook setup_hook_;
  std::optional<AppContext> context_;
  std::optional<WebOrigin> frontend_origin_;
  std::string ipc_key_;
  ipc::LineBudget refused_message_lines_;
  Mutex<acl::AccessChecker*> checker_{nullptr};
  std::shared_ptr<Backend> backend_;

  std::mutex runtime_mutex_;
  std::shared_ptr<Runtime> runtime_;

  mutable std::mutex windows_mutex_;
  std::vector<WindowRecord> windows_;  // creation order

  std::mutex listeners_mutex_;
  std::map<App::ListenerId, std::pair<std::string, std::function<void(const Json&)>>> listeners_;
  App::ListenerId next_listener_ = 1;
  // Events posted to the loop and not yet delivered: an emit on the loop goes out at once only
  // when it overtakes none of them.
  std::atomic<size_t> queued_events_ = 0;

  mutable std::mutex exit_mutex_;
  std::optional<int> exit_code_;
  std::exception_ptr loop_failure_;
  std::once_flag shutdown_once_;
};

template <class R>
Result<R> AppCore::call_on_loop(std::function<Result<R>()> fn) {
  if (backend_->on_loop_thread()) return fn();
  auto promise = std::make_shared<std::promise<Result<R>>>();
  auto future = promise->get_future();
  // The job alone owns the promise, so a job the ended loop drops breaks it and wakes the caller.
  bool posted = backend_->post([promise = std::move(promise), fn = std::move(fn)] {
    try {
      promise->set_value(fn());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (!posted) return error("the event loop has ended");
  try {
    return future.get();
  } catch (const std::future_error&) {  // the loop ended with the request still queued
    return error("the event loop has ended");
  }
}

}  // namespace fw

/*
 * AppCore is the shared state behind every App and WebviewWindow handle and the BackendHost that
 * the back end calls on its loop thread. build() stores the context, installs the access checker,
 * makes the run key, attaches to the back end and initializes each service; ready() then creates
 * the configured windows and runs the setup hook and the services' on_ready. A mutex-guarded list
 * of window records holds each label, id, native listeners, page listeners and a page counter that
 * every committed load increments, so events chosen for one page never reach its successor.
 * request_exit and fail_loop keep the first exit code or failure and ask the loop to quit.
 */
#include "framework/app/core.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "embedded/js_bridge.hpp"
#include "embedded/js_ipc.hpp"
#include "framework/app/page_calls.hpp"
#include "framework/app/start_page.hpp"
#include "framework/base/stdio.hpp"
#include "framework/base/user_folders.hpp"
#include "framework/ipc/run_key.hpp"

namespace fw {
namespace {

// The bridge script carries this marker; bridge_script swaps it for the run key.
constexpr std::string_view kIpcKeyMarker = "__SELVARIN_IPC_KEY__";
constexpr std::string_view kDragDropEvent = "selvarin://drag-drop";

std::string bridge_script(std::string_view key) {
  std::string s(js_bridge_view());
  // Only the first occurrence is replaced; a script without the marker comes back unchanged.
  if (auto at = s.find(kIpcKeyMarker); at != std::string::npos) s.replace(at, kIpcKeyMarker.size(), key);
  return s;
}

// Written as text around the payload's own, so the payload is not copied into a message tree first.
std::string event_message(std::string_view event, const Json& payload) {
  // Compact output, non-ASCII left as is, and invalid UTF-8 written as replacement characters
  // instead of throwing.
  auto text = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  // The event name goes through Json as well, so quotes or backslashes in it are escaped like any
  // JSON string.
  return R"({"kind":"event","event":)" + text(Json(std::string(event))) + R"(,"payload":)" + text(payload) + "}";
}

// The webviews' data is the user's own: never in a shared folder, and what is created here is 0700.
std::string user_data_home() {
  std::string folder;
  // XDG_DATA_HOME counts only when it is an absolute path; unset, empty or relative, the home
  // folder's .local/share is used.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
    folder = x;
  } else {
    auto home = home_folder();
    if (!home) panic("cannot find the folder for the webviews' data: " + home.error().message);
    folder = *home + "/.local/share";
  }
  if (auto made = create_private_folders(folder); !made) panic("cannot create the folder for the webviews' data: " + made.error().message);
  return folder;
}

// Empty when the user has none: the data folder then has to do.
std::string runtime_directory_of(const std::string& identifier) {
  auto folder = runtime_folder();
  // With a runtime folder R and identifier app this gives R/app.
  return folder ? *folder + "/" + identifier : std::string();
}

}  // namespace

AppCore::AppCore() = default;
AppCore::~AppCore() = default;

Runtime& AppCore::runtime() {
  std::lock_guard g(runtime_mutex_);
  // Created on first use, sized to the machine.
  if (!runtime_) runtime_ = make_thread_pool_runtime(std::max(2u, std::thread::hardware_concurrency()));
  return *runtime_;
}

void AppCore::set_runtime(std::shared_ptr<Runtime> rt) {
  std::lock_guard g(runtime_mutex_);
  runtime_ = std::move(rt);
}

// The context, checker pointer, back end, run key and the attach all come before any service's
// initialize, which receives a handle that can reach them. Each service gets its own entry from
// settings.plugins, or null when it has none; the first failure ends the build and names the
// service.
Status AppCore::build(AppContext ctx, std::shared_ptr<Backend> be, std::shared_ptr<Runtime> rt) {
  context_.emplace(std::move(ctx));
  frontend_origin_ = fw::frontend_origin(context_->settings);
  *checker_.lock() = context_->access_checker.get();
  backend_ = std::move(be);
  // A null runtime leaves runtime() to create the thread pool on first use.
  if (rt) set_runtime(std::move(rt));
  ipc_key_ = ipc::make_run_key();
  backend_->attach(this);
  App app = handle();
  for (auto& service : services_) {
    auto it = context_->settings.plugins.find(std::string(service->name()));
    const Json settings = it == context_->settings.plugins.end() ? Json(nullptr) : it->second;
    if (auto s = service->initialize(app, settings); !s)
      return error("failed to initialize service \"" + std::string(service->name()) + "\": " + s.error().message);
  }
  return {};
}

void AppCore::ready() {
  // Windows marked create come first, then the setup hook, then each service's on_ready in
  // registration order; a failing window or hook panics.
  guarded_on_loop([this] {
    for (const WindowEntry& entry : context_->settings.app.window_entries) {
      if (!entry.create) continue;
      if (auto w = create_window(entry); !w) panic("Failed to setup app: " + w.error().message);
    }
    context_->asset_table->prepare_assets();
    if (setup_hook_) {
      App app = handle();
      if (auto s = setup_hook_(app); !s) panic("Failed to setup app: error encountered during setup hook: " + s.error().message);
    }
    App app = handle();
    for (auto& service : services_) service->on_ready(app);
  });
}

bool AppCore::post_to_loop(std::function<void()> fn) {
  // The callback holds a shared_ptr to the core, so the core stays alive until queued work has
  // run.
  return backend_->post([self = shared_from_this(), fn = std::move(fn)] { self->guarded_on_loop(fn); });
}

Service* AppCore::find_service(std::string_view name) const {
  // Searched in registration order; the first service with the name is returned.
  for (const auto& s : services_)
    if (s->name() == name) return s.get();
  return nullptr;
}

void AppCore::hand_new_args(const std::vector<std::string>& args, const std::string& cwd) {
  App app = handle();
  for (auto& service : services_) service->on_new_args(app, args, cwd);
}

void* AppCore::find_state(const std::type_info& t) const {
  auto it = states_.find(std::type_index(t));
  // Matched on the exact type: a base class of a managed type is not found.
  return it == states_.end() ? nullptr : it->second.first.get();
}

void AppCore::refused_message_line(std::string line) { ipc::err_line_within(refused_message_lines_, std::move(line)); }

// --- access ---

std::optional<AppCore::CallGrants> AppCore::grants_for_call(WindowId window, std::string_view command,
                                                            const acl::PageOrigin& origin) {
  // The checker's lock is held across the whole lookup. A window with no record gets nullopt, and
  // the label is passed as both the window and the webview label.
  auto checker = checker_.lock();
  auto label = window_label(window);
  if (!label) return std::nullopt;
  auto grants = (*checker)->grants_for_call(command, *label, *label, origin);
  return CallGrants{.label = std::move(*label), .grants = std::move(grants),
                    .checks_app_commands = (*checker)->checks_app_commands()};
}

Result<acl::AccessChecker::Converted> AppCore::converted_command_scope(uint64_t scope_id, std::string_view service,
                                                                       const acl::AccessChecker::Converter& convert) {
  return (*checker_.lock())->converted_command_scope(scope_id, service, convert);
}

Result<acl::AccessChecker::Converted> AppCore::converted_plugin_scope(std::string_view plugin, std::string_view service,
                                                                      const acl::AccessChecker::Converter& convert) {
  return (*checker_.lock())->converted_plugin_scope(plugin, service, convert);
}

void AppCore::inspect_checker(const std::function<void(const acl::AccessChecker&)>& inspect) {
  inspect(**checker_.lock());
}

void AppCore::shutdown_services() {
  // call_once makes later calls no-ops; services shut down in reverse registration order, each
  // wrapped in catch_at_edge.
  std::call_once(shutdown_once_, [this] {
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) catch_at_edge([&] { (*it)->shutdown(); });
  });
}

// --- windows ---

std::vector<std::string> AppCore::init_scripts() const {
  // Order: the IPC script first, then each service's non-empty script in registration order, then
  // the application's page scripts.
  std::vector<std::string> scripts{std::string(js_ipc_view())};
  for (const auto& s : services_)
    if (auto script = s->init_script(); !script.empty()) scripts.push_back(std::move(script));
  if (context_->page_scripts)
    for (std::string_view script : *context_->page_scripts) scripts.emplace_back(script);
  return scripts;
}

std::string AppCore::data_directory_for(const WindowEntry& entry) const {
  // An entry's own directory is used as given; otherwise the data home plus the identifier, where
  // user_data_home creates only the data home itself.
  if (entry.data_directory) return *entry.data_directory;
  return user_data_home() + "/" + context_->settings.identifier;
}

Result<WebviewWindow> AppCore::create_window(const WindowEntry& entry) {
  // Label form, a label already in use, the start page and the parent are all checked before the
  // back end is asked for anything.
  if (auto s = validate_label(entry.label); !s) return s.error();
  if (window_by_label(entry.label)) return error(duplicate_label_error(entry.label));
  auto start = resolve_start_page(entry.url, context_->settings, entry.use_https_scheme);
  if (!start) return start.error();
  std::optional<WindowId> parent;
  if (entry.parent) {
    auto window = window_by_label(*entry.parent);
    if (!window) return error("parent window with label `" + *entry.parent + "` not found");
    parent = window->id();
  }
  const WebviewSetup setup{
      .start_url = std::move(start).value().url,
      .bridge_script = bridge_script(ipc_key_),
      .init_scripts = init_scripts(),
      .data_directory = data_directory_for(entry),
      .default_icon = context_->default_icon,
      .parent = parent,
      .assets = context_->asset_table.get(),
      .runtime_directory = runtime_directory_of(context_->settings.identifier),
  };
  auto id = backend_->create_window(entry, setup);
  // The record is added only after the back end has made the window, so a failed creation leaves
  // no record behind.
  if (!id) return id.error();
  {
    std::lock_guard g(windows_mutex_);
    windows_.push_back(WindowRecord{.label = entry.label, .id = *id, .listeners = {}, .page_listeners = {}});
  }
  return WebviewWindow(shared_from_this(), entry.label, *id);
}

bool AppCore::visible_to_caller(const WindowRecord& w) const {
  // Off the loop, a window whose destroy was requested drops out of lookups at once; on the loop
  // it stays findable until window_destroyed removes its record.
  return !w.destroy_requested || backend_->on_loop_thread();
}

std::optional<WebviewWindow> AppCore::window_by_label(std::string_view label) {
  std::lock_guard g(windows_mutex_);
  for (const auto& w : windows_)
    if (w.label == label && visible_to_caller(w)) return WebviewWindow(shared_from_this(), w.label, w.id);
  return std::nullopt;
}

std::optional<std::string> AppCore::window_label(WindowId id) {
  std::lock_guard g(windows_mutex_);
  for (const auto& w : windows_)
    if (w.id == id) return w.label;
  return std::nullopt;
}

std::vector<WebviewWindow> AppCore::all_windows() {
  std::lock_guard g(windows_mutex_);
  std::vector<WebviewWindow> out;
  for (const auto& w : windows_)
    if (visible_to_caller(w)) out.emplace_back(shared_from_this(), w.label, w.id);
  return out;
}

void AppCore::add_window_listener(WindowId id, WindowEventListener l) {
  std::lock_guard g(windows_mutex_);
  for (auto& w : windows_)
    if (w.id == id) w.listeners.push_back(std::move(l));
}

Status AppCore::request_destroy(WindowId id) {
  {
    std::lock_guard g(windows_mutex_);
    // The flag is set before posting so other threads stop finding the window right away; when the
    // loop has ended the flag stays set and an error is returned.
    for (auto& w : windows_)
      if (w.id == id) w.destroy_requested = true;
  }
  if (!backend_->post([self = shared_from_this(), id] { self->backend_->destroy_window(id); }))
    return error("failed to destroy window: the event loop has ended");
  return {};
}

void AppCore::dispatch_window_event(WindowId id, const WindowEvent& event) {
  // Listeners are copied under the lock and called after it is released, so a listener may call
  // methods that take windows_mutex_.
  std::vector<WindowEventListener> listeners;
  {
    std::lock_guard g(windows_mutex_);
    for (const auto& w : windows_)
      if (w.id == id) listeners = w.listeners;
  }
  for (const auto& l : listeners) l(event);
}

void AppCore::window_close_requested(WindowId id) {
  guarded_on_loop([&] {
    // The close-requested listeners run first, then the window is destroyed; nothing a listener
    // does stops the destroy.
    dispatch_window_event(id, WindowEvent{WindowEventKind::CloseRequested, Json::object()});
    backend_->destroy_window(id);
  });
}

void AppCore::window_destroyed(WindowId id) {
  guarded_on_loop([&] {
    dispatch_window_event(id, WindowEvent{WindowEventKind::Destroyed, Json::object()});
    // Services hear of the page's end while the record still exists, so window_label still finds
    // the label.
    if (auto label = window_label(id)) end_page(*label);
    bool none_left = false;
    {
      std::lock_guard g(windows_mutex_);
      std::erase_if(windows_, [id](const WindowRecord& w) { return w.id == id; });
      none_left = windows_.empty();
    }
    // Closed or destroyed by a page, the last window leaves nothing to use or to close: the
    // application ends as on a normal exit.
    if (none_left && !exit_code()) request_exit(0);
  });
}

void AppCore::window_event(WindowId id, const WindowEvent& event) {
  guarded_on_loop([&] {
    dispatch_window_event(id, event);
    // Dropped files reach the window's pages as well as its listeners.
    if (event.kind != WindowEventKind::DragDrop) return;
    // With a target label, emit skips the app's native listeners; only this window's listening
    // pages get the drop.
    if (auto label = window_label(id); label && !emit(*label, kDragDropEvent, event.detail))
      err_line("failed to deliver a file drop to the pages of window \"" + *label + "\"");
  });
}

void AppCore::page_message(WindowId id, std::string_view body, std::string_view page_url, PageReplyHandle reply) {
  guarded_on_loop([&] { handle_page_message(*this, id, body, page_url, reply); });
  // A reply handle still held after handling was never answered; refusing it settles the page's
  // call instead of leaving it pending.
  if (reply) reply->refuse("the program failed while reading the message");
}

// --- events ---

Status AppCore::emit(std::optional<std::string_view> target, std::string_view event, const Json& payload) {
  if (event.empty()) return error("event name must not be empty");
  // Native listeners run only for a broadcast, synchronously on the emitting thread, before any
  // page is reached.
  if (!target) run_native_listeners(event, payload);
  backend_->event_emitted(event, payload);
  // Pages are picked now with each window's page counter, so a page that is replaced before
  // delivery is skipped.
  auto pages = listening_pages(target, event);
  if (pages.empty()) return {};
  auto message = std::make_shared<const std::string>(event_message(event, payload));
  // On the loop, an emit goes out at once, a round of the loop sooner, unless that would let it
  // overtake an event still queued.
  if (backend_->on_loop_thread() && queued_events_ == 0) {
    deliver_event(pages, message);
    return {};
  }
  ++queued_events_;
  auto deliver = [self = shared_from_this(), pages = std::move(pages), message = std::move(message)] {
    --self->queued_events_;
    self->deliver_event(pages, message);
  };
  if (!backend_->post(std::move(deliver))) {
    // The lambda that would undo the count will never run, so it is undone here.
    --queued_events_;
    return error("failed to emit event: the event loop has ended");
  }
  return {};
}

void AppCore::run_native_listeners(std::string_view event, const Json& payload) {
  std::vector<std::function<void(const Json&)>> handlers;
  {
    std::lock_guard g(listeners_mutex_);
    // Handlers are copied so they run without listeners_mutex_ held and may themselves listen or
    // unlisten.
    for (const auto& [id, l] : listeners_)
      if (l.first == event) handlers.push_back(l.second);
  }
  for (const auto& h : handlers) h(payload);
}

std::vector<AppCore::ListeningPage> AppCore::listening_pages(std::optional<std::string_view> target,
                                                             std::string_view event) const {
  std::vector<ListeningPage> pages;
  std::lock_guard g(windows_mutex_);
  for (const auto& w : windows_)
    if ((!target || w.label == *target) && w.page_listeners.listens_to(event)) pages.push_back({w.id, w.page});
  return pages;
}

void AppCore::deliver_event(const std::vector<ListeningPage>& pages, const EventMessage& message) {
  // Listeners are known to the page by name alone: an event for a page that has since been
  // replaced would reach the next page's listeners of that name.
  for (const auto& p : pages)
    if (current_page(p.window) == p.page) backend_->send_event(p.window, message);
}

std::optional<uint64_t> AppCore::current_page(WindowId id) const {
  std::lock_guard g(windows_mutex_);
  for (const auto& w : windows_)
    if (w.id == id) return w.page;
  return std::nullopt;
}

void AppCore::page_committed(WindowId id) {
  // A page's listeners end with the page; the next one registers its own.
  std::optional<std::string> label;
  {
    std::lock_guard g(windows_mutex_);
    for (auto& w : windows_) {
      if (w.id != id) continue;
      w.page_listeners.clear();
      // Incrementing the counter makes deliver_event drop events picked for the old page.
      ++w.page;
      label = w.label;
    }
  }
  // Services' on_page_ended runs after windows_mutex_ is released.
  if (label) end_page(*label);
}

void AppCore::end_page(const std::string& label) {
  App app = handle();
  for (auto& service : services_) service->on_page_ended(app, label);
}

App::ListenerId AppCore::listen(std::string event, std::function<void(const Json&)> handler) {
  std::lock_guard g(listeners_mutex_);
  // Each id is taken from an increasing counter; unlisten of an unknown id removes nothing.
  App::ListenerId id = next_listener_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

void AppCore::unlisten(App::ListenerId id) {
  std::lock_guard g(listeners_mutex_);
  listeners_.erase(id);
}

bool AppCore::listen_page(WindowId window, std::string event, uint64_t handler_id) {
  std::lock_guard g(windows_mutex_);
  for (auto& w : windows_)
    if (w.id == window) return w.page_listeners.add(std::move(event), handler_id);
  // A window with no record reports true, not a refusal.
  return true;
}

void AppCore::unlisten_page(WindowId window, std::string_view event, uint64_t handler_id) {
  std::lock_guard g(windows_mutex_);
  for (auto& w : windows_)
    if (w.id == window) w.page_listeners.remove(event, handler_id);
}

bool AppCore::PageListeners::add(std::string event, uint64_t handler) {
  auto it = by_event_.find(event);
  // A pair already registered returns true without counting again. The cap counts (event, handler)
  // pairs across every event of the page: with 10000 held, the next new pair is refused.
  if (it != by_event_.end() && it->second.contains(handler)) return true;
  if (count_ >= kMaxPageListeners) return false;
  if (it == by_event_.end()) it = by_event_.emplace(std::move(event), std::set<uint64_t>{}).first;
  it->second.insert(handler);
  ++count_;
  return true;
}

void AppCore::PageListeners::remove(std::string_view event, uint64_t handler) {
  auto it = by_event_.find(event);
  // An unknown pair changes nothing, so the count drops only for pairs that were counted.
  if (it == by_event_.end() || it->second.erase(handler) == 0) return;
  --count_;
  // An event nobody listens to any more reaches the page no more.
  if (it->second.empty()) by_event_.erase(it);
}

void AppCore::PageListeners::clear() {
  by_event_.clear();
  count_ = 0;
}

// --- exit ---

void AppCore::request_exit(int code) {
  {
    std::lock_guard g(exit_mutex_);
    // Only the first code is kept: exit(3) after exit(0) still posts quit, but the code stays 0.
    if (!exit_code_) exit_code_ = code;
  }
  // When the loop has already ended no quit can be delivered, so the process ends here with this
  // call's code.
  if (!backend_->post([self = shared_from_this()] { self->backend_->quit(); })) {
    err_line("failed to exit: the event loop has ended");
    exit_process(code);
  }
}

std::optional<int> AppCore::exit_code() const {
  std::lock_guard g(exit_mutex_);
  return exit_code_;
}

void AppCore::fail_loop(std::exception_ptr e) {
  {
    std::lock_guard g(exit_mutex_);
    // The first failure is kept, as with exit codes; quit is then called directly rather than
    // posted.
    if (!loop_failure_) loop_failure_ = e;
  }
  backend_->quit();
}

std::exception_ptr AppCore::loop_failure() const {
  std::lock_guard g(exit_mutex_);
  return loop_failure_;
}

}  // namespace fw

/*
 * Models a desktop back end in memory for tests. Windows are records keyed by id, each operation
 * is appended to an op log, and events and replies meant for a page land in that window's inbox.
 * run and pump take jobs from one mutex-guarded queue: run blocks on a condition variable until
 * quit, and pump drains only what is queued. Test-facing methods look a live window up by label
 * and call the host as a window system would. Emitted events can also be appended as JSON lines to
 * a file named by an environment variable.
 */
#include "framework/backend/headless/headless_backend.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "framework/base/stdio.hpp"

namespace fw {

// The page's bridge in the model: a reply lands in the inbox; a refused message, which a real
// bridge settles on its own side, leaves no trace there.
class HeadlessBackend::InboxReply final : public PageReply {
 public:
  // Holds a reference to the backend, so the backend must outlive every reply it hands out.
  InboxReply(HeadlessBackend& backend, WindowId window) : backend_(backend), window_(window) {}
  void send(std::string text) override { backend_.deliver_reply(window_, text); }
  void refuse(std::string_view) override {}

 private:
  HeadlessBackend& backend_;
  WindowId window_;
};

HeadlessBackend::HeadlessBackend(std::string events_file) : events_file_(std::move(events_file)) {}

// Jobs run outside the lock, so a job may post further jobs without deadlocking.
Status HeadlessBackend::run(std::function<void()> on_ready) {
  drive_on_this_thread();
  on_ready();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      // Quit wins over pending work: queued jobs are dropped, and ended_ makes later posts fail.
      if (quit_) {
        ended_ = true;
        queue_.clear();
        return {};
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

// Returns false once run has ended, so a caller can tell its job will never run.
bool HeadlessBackend::post(std::function<void()> fn) {
  {
    std::lock_guard g(m_);
    if (ended_) return false;
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
  return true;
}

void HeadlessBackend::quit() {
  {
    std::lock_guard g(m_);
    quit_ = true;
  }
  cv_.notify_one();
}

void HeadlessBackend::drive_on_this_thread() { loop_thread_ = std::this_thread::get_id(); }

// Returns whether any job ran; it stops as soon as quit is set, leaving queued jobs in place, and
// never sets ended_.
bool HeadlessBackend::pump() {
  bool ran = false;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard g(m_);
      if (queue_.empty() || quit_) return ran;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    ran = true;
  }
}

bool HeadlessBackend::quit_requested() const {
  std::lock_guard g(m_);
  return quit_;
}

// Takes m_ itself, so every caller here records only after leaving its own locked block.
void HeadlessBackend::record(std::string kind, const std::string& label, std::string detail) {
  std::lock_guard g(m_);
  ops_.push_back({std::move(kind), label, std::move(detail)});
}

// Destroyed windows stay in the map but are hidden from both lookups; callers hold m_.
HeadlessBackend::Window* HeadlessBackend::find(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() || it->second.destroyed ? nullptr : &it->second;
}

HeadlessBackend::Window* HeadlessBackend::find(std::string_view label) {
  for (auto& [id, w] : windows_)
    if (!w.destroyed && w.entry.label == label) return &w;
  return nullptr;
}

Result<WindowId> HeadlessBackend::create_window(const WindowEntry& entry, const WebviewSetup& setup) {
  WindowId id = next_id_++;
  {
    std::lock_guard g(m_);
    // A new window is placed on the first configured monitor, or on the default headless monitor
    // when none is set.
    Window w = initial_window(entry, monitors_.empty() ? headless_monitor() : monitors_.front());
    w.id = id;
    w.setup = setup;
    w.url = setup.start_url.str();
    windows_[id] = std::move(w);
  }
  record("create", entry.label, setup.start_url.str());
  return id;
}

// A second destroy of the same id finds nothing and returns quietly; dialogs and the host are told
// outside the lock.
void HeadlessBackend::destroy_window(WindowId id) {
  std::string label;
  {
    std::lock_guard g(m_);
    Window* w = find(id);
    if (!w) return;
    w->destroyed = true;
    w->visible = false;
    label = w->entry.label;
  }
  record("destroy", label);
  dialogs_.window_destroyed(id);
  if (host_) host_->window_destroyed(id);
}

// A missing or destroyed window gives an error and records nothing; otherwise the change is
// applied under the lock and logged after it.
Status HeadlessBackend::change(WindowId id, std::string kind, const std::function<void(Window&)>& apply,
                               std::string detail) {
  std::string label;
  {
    std::lock_guard g(m_);
    Window* w = find(id);
    if (!w) return error("window not found");
    apply(*w);
    label = w->entry.label;
  }
  record(std::move(kind), label, std::move(detail));
  return {};
}

Status HeadlessBackend::show(WindowId id) {
  return change(id, "show", [](Window& w) { w.visible = true; });
}

Status HeadlessBackend::hide(WindowId id) {
  // Hiding also drops focus, so a hidden window is never reported as focused.
  return change(id, "hide", [](Window& w) {
    w.visible = false;
    w.state.set(WindowFlag::Focused, false);
  });
}

// Focus moves to the target and is cleared on every other window; the "focus" op is recorded even
// when the request changed nothing.
Status HeadlessBackend::set_focus(WindowId id) {
  // Like a desktop's focus request: a hidden or minimized window stays as it is.
  {
    std::lock_guard g(m_);
    Window* target = find(id);
    if (target && target->visible && !target->state.flag(WindowFlag::Minimized))
      for (auto& [other, w] : windows_) w.state.set(WindowFlag::Focused, other == id);
  }
  return change(id, "focus", [](Window&) {});
}

Result<bool> HeadlessBackend::is_visible(WindowId id) {
  std::lock_guard g(m_);
  Window* w = find(id);
  if (!w) return error("window not found");
  return w->visible;
}

Status HeadlessBackend::navigate(WindowId id, const Url& url) {
  // Loads commit at once here.
  if (auto s = change(id, "navigate", [&](Window& w) { w.url = url.str(); }, url.str()); !s) return s;
  // The host hears of the commit only when the navigate change succeeded.
  if (host_) host_->page_committed(id);
  return {};
}

// Keeps both the parsed JSON, for the page inbox, and the message itself; an event for a missing
// window is dropped.
void HeadlessBackend::send_event(WindowId id, const EventMessage& message) {
  std::lock_guard g(m_);
  if (Window* w = find(id)) {
    w->page_inbox.push_back(Json::parse(*message));
    w->page_events.push_back(message);
  }
}

void HeadlessBackend::event_emitted(std::string_view event, const Json& payload) {
  if (!events_file_) return;
  // The file is opened, appended to and closed for each event; it is created with mode 0600 when
  // absent.
  int fd = ::open(events_file_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    err_line("cannot open the events file " + *events_file_);
    return;
  }
  Json line = {{"event", event}, {"payload", payload}};
  if (!write_all(fd, line.dump() + "\n")) err_line("cannot write the events file " + *events_file_);
  ::close(fd);
}

void HeadlessBackend::user_close(std::string_view label) {
  // 0 stands for no live window with this label, and then the host is not called.
  WindowId id = 0;
  {
    std::lock_guard g(m_);
    if (Window* w = find(label)) id = w->id;
  }
  if (id && host_) host_->window_close_requested(id);
}

void HeadlessBackend::user_drop(std::string_view label, const std::vector<std::string>& paths) {
  WindowId id = 0;
  {
    std::lock_guard g(m_);
    if (Window* w = find(label)) id = w->id;
  }
  // A drop always reports position (0, 0).
  Json detail = {{"paths", paths}, {"position", {{"x", 0}, {"y", 0}}}};
  if (id && host_) host_->window_event(id, WindowEvent{WindowEventKind::DragDrop, std::move(detail)});
}

// Without a URL the window keeps its current one; the commit is still reported to the host.
void HeadlessBackend::page_commit(std::string_view label, std::optional<std::string> url) {
  WindowId id = 0;
  {
    std::lock_guard g(m_);
    Window* w = find(label);
    if (!w) return;
    id = w->id;
    if (url) w->url = std::move(*url);
  }
  if (host_) host_->page_committed(id);
}

void HeadlessBackend::page_send(std::string_view label, std::string_view body, std::optional<std::string> page_url) {
  WindowId id = 0;
  std::string url;
  {
    std::lock_guard g(m_);
    Window* w = find(label);
    if (!w) return;
    id = w->id;
    // A message without its own page URL is attributed to the window's current URL; its reply
    // returns to this window's inbox.
    url = page_url.value_or(w->url);
  }
  if (host_) host_->page_message(id, body, url, page_reply(id));
}

PageReplyHandle HeadlessBackend::page_reply(WindowId id) {
  return std::make_unique<InboxReply>(*this, id);
}

void HeadlessBackend::deliver_reply(WindowId id, std::string_view text) {
  // Parsed before taking the lock, so the lock is held only for the push.
  Json reply = Json::parse(text);
  std::lock_guard g(m_);
  if (Window* w = find(id)) w->page_inbox.push_back(std::move(reply));
}

std::optional<HeadlessBackend::Window> HeadlessBackend::window(std::string_view label) const {
  std::lock_guard g(m_);
  for (const auto& [id, w] : windows_)
    if (!w.destroyed && w.entry.label == label) return w;
  return std::nullopt;
}

std::vector<Json> HeadlessBackend::take_page_inbox(std::string_view label) {
  std::lock_guard g(m_);
  Window* w = find(label);
  // Empties the inbox, so each message is returned once.
  return w ? std::exchange(w->page_inbox, {}) : std::vector<Json>{};
}

std::vector<HeadlessBackend::Op> HeadlessBackend::ops() const {
  std::lock_guard g(m_);
  return ops_;
}

// Built from the op log, so destroyed windows are included and a reused label appears once per
// creation.
std::vector<std::string> HeadlessBackend::created_labels() const {
  std::vector<std::string> out;
  for (const auto& op : ops())
    if (op.kind == "create") out.push_back(op.label);
  return out;
}

std::shared_ptr<Backend> make_backend() {
  // A non-empty SELVARIN_TEST_EVENTS names the file that emitted events are appended to.
  const char* events = std::getenv("SELVARIN_TEST_EVENTS");
  if (events && *events) return std::make_shared<HeadlessBackend>(events);
  return std::make_shared<HeadlessBackend>();
}

}  // namespace fw

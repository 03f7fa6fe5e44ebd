#pragma once
// Windows and webviews in memory, for tests and for the headless program. Tests drive the loop
// themselves (pump) and act as the user and the pages; every operation is recorded.
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/backend.hpp"
#include "framework/backend/headless/headless_dialogs.hpp"
#include "framework/backend/headless/headless_menus.hpp"
#include "framework/backend/headless/headless_notifications.hpp"
#include "framework/backend/headless/headless_shortcuts.hpp"

namespace fw {

// The model's default desktop: one 1920 x 1080 monitor.
Monitor headless_monitor();

class HeadlessBackend : public Backend {
 public:
  struct Window {
    WindowId id = 0;
    WindowEntry entry;
    WebviewSetup setup;
    bool visible = false;
    bool destroyed = false;
    std::string url;                 // address of the last committed load
    std::vector<Json> page_inbox;    // replies and events delivered to the page
    std::vector<EventMessage> page_events;  // the events' texts as they were handed over
    WindowState state;               // all but visibility, which `visible` holds
    PhysicalSize normal_size;        // restored on leaving maximized or full screen
    PhysicalPosition normal_position;
    std::optional<Image> icon;
    std::string cursor_icon = "default";
    bool cursor_grabbed = false, cursor_visible = true, ignores_cursor_events = false;
    std::optional<UserAttention> attention;
    int prints = 0;
  };
  struct Op {
    std::string kind;  // "create", "show", "hide", "destroy", "focus", "navigate"
    std::string label;
    std::string detail;
    bool operator==(const Op&) const = default;
  };

  HeadlessBackend() = default;
  // Writes one line per emitted event to `path` ({"event":..,"payload":..}).
  explicit HeadlessBackend(std::string events_file);

  // Backend
  void attach(BackendHost* host) override { host_ = host; }
  Status run(std::function<void()> on_ready) override;
  bool post(std::function<void()> fn) override;
  void quit() override;
  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }
  Result<WindowId> create_window(const WindowEntry& entry, const WebviewSetup& setup) override;
  void destroy_window(WindowId id) override;
  Status show(WindowId id) override;
  Status hide(WindowId id) override;
  Status set_focus(WindowId id) override;
  Result<bool> is_visible(WindowId id) override;
  Status navigate(WindowId id, const Url& url) override;
  void send_event(WindowId id, const EventMessage& message) override;
  void event_emitted(std::string_view event, const Json& payload) override;
  Result<WindowState> window_state(WindowId id) override;
  void change_window(WindowId id, const WindowChange& change, StateDone done) override;
  std::vector<Monitor> monitors() override;
  Result<PhysicalPosition> cursor_position() override;
  void print(WindowId id, std::function<void(Status)> done) override;
  MenuBackend* menus() override { return &menus_; }
  Notifications* notifications() override { return &notifications_; }
  Dialogs* dialogs() override { return &dialogs_; }
  GlobalShortcuts* global_shortcuts() override { return &shortcuts_; }

  // --- driving, for tests: the calling thread becomes the loop thread ---
  void drive_on_this_thread();
  // Runs every queued job (and those they queue); returns whether any ran.
  bool pump();
  bool quit_requested() const;

  // The user closes a window (title bar).
  void user_close(std::string_view label);
  // The user drops files on a window.
  void user_drop(std::string_view label, const std::vector<std::string>& paths);
  // A new load commits in a window: a reload, or with `url` a navigation the page made itself.
  void page_commit(std::string_view label, std::optional<std::string> url = std::nullopt);
  // The page in a window sends a message; `page_url` overrides the committed address.
  void page_send(std::string_view label, std::string_view body, std::optional<std::string> page_url = std::nullopt);
  // The reply handle of a message from the window's page: what it sends reaches the page's inbox.
  PageReplyHandle page_reply(WindowId id);

  // The desktop's monitors, the first one where new windows open.
  void set_monitors(std::vector<Monitor> monitors);
  // The desktop's models, which tests set up and inspect.
  HeadlessNotifications& notification_model() { return notifications_; }
  HeadlessDialogs& dialog_model() { return dialogs_; }
  HeadlessShortcuts& keyboard_model() { return shortcuts_; }

  // --- inspection ---
  std::optional<Window> window(std::string_view label) const;  // live windows only
  // The page reads what reached it: the messages delivered since its last read, which it forgets.
  std::vector<Json> take_page_inbox(std::string_view label);
  std::vector<Op> ops() const;
  std::vector<std::string> created_labels() const;
  HeadlessMenus& menu_model() { return menus_; }

 private:
  Window* find(WindowId id);
  Window* find(std::string_view label);
  void record(std::string kind, const std::string& label, std::string detail = {});
  class InboxReply;
  // The page reads a reply's text as its bridge does.
  void deliver_reply(WindowId id, std::string_view text);
  // Applies a change to a live window and records it.
  Status change(WindowId id, std::string kind, const std::function<void(Window&)>& apply, std::string detail = {});

  BackendHost* host_ = nullptr;
  std::thread::id loop_thread_;

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  bool ended_ = false;

  std::map<WindowId, Window> windows_;  // loop thread only, but inspected under m_
  WindowId next_id_ = 1;
  std::vector<Op> ops_;
  std::optional<std::string> events_file_;
  std::vector<Monitor> monitors_ = {headless_monitor()};
  PhysicalPosition cursor_;
  HeadlessMenus menus_{[this](WindowId id) { return find(id) != nullptr; }};
  // The desktop's models answer through the loop, as the real desktop's answers arrive.
  std::function<bool(std::function<void()>)> loop_poster() {
    return [this](std::function<void()> fn) { return post(std::move(fn)); };
  }
  HeadlessNotifications notifications_{loop_poster()};
  HeadlessDialogs dialogs_{loop_poster()};
  HeadlessShortcuts shortcuts_;
};

// What a window entry becomes in the model: its state when created on that monitor.
HeadlessBackend::Window initial_window(const WindowEntry& entry, const Monitor& monitor);

}  // namespace fw

#pragma once
// The real desktop back end: GTK 3 windows, each holding one WebKitGTK webview.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "framework/app/backend.hpp"
#include "framework/backend/gtk/dbus_notifications.hpp"
#include "framework/backend/gtk/gtk_dialogs.hpp"
#include "framework/backend/gtk/gtk_menus.hpp"
#include "framework/backend/gtk/page_channel.hpp"
#include "framework/backend/gtk/web_contexts.hpp"
#include "framework/backend/gtk/x11_shortcuts.hpp"

namespace fw::gtk {

class GtkBackend;

// One native window and its webview. Lives from create_window until GTK destroys the window.
struct NativeWindow {
  NativeWindow() = default;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;
  ~NativeWindow() {
    if (content) g_object_unref(content);
  }

  GtkBackend* backend = nullptr;
  WindowId id = 0;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // our own reference, beside the view's
  gulong message_handler = 0;
  std::string committed_url;  // the address of the last committed load: the origin of page calls
  bool iconified = false;
  int last_width = -1, last_height = -1, last_x = -1, last_y = -1;
  // What GTK cannot read back (gtk_window_state.cpp).
  bool maximizable = true, minimizable = true;
  std::optional<PhysicalSize> min_size, max_size;
};

// Records the entry's window state that GTK keeps no copy of; called once the window exists.
void init_window_state(NativeWindow& w, const WindowEntry& entry);

class GtkBackend : public Backend {
 public:
  GtkBackend() = default;
  ~GtkBackend() override;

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
  Result<WindowState> window_state(WindowId id) override;
  void change_window(WindowId id, const WindowChange& change, StateDone done) override;
  std::vector<Monitor> monitors() override;
  Result<PhysicalPosition> cursor_position() override;
  void print(WindowId id, std::function<void(Status)> done) override;
  MenuBackend* menus() override { return &menus_; }
  Notifications* notifications() override { return &notifications_; }
  Dialogs* dialogs() override { return &dialogs_; }
  GlobalShortcuts* global_shortcuts() override { return &shortcuts_; }

  // --- called from the GTK and WebKit signal handlers (loop thread) ---
  BackendHost* host() const { return host_; }
  void forget(WindowId id);

 private:
  static gboolean drain_queue(gpointer self);
  void run_queued_jobs();
  NativeWindow* find(WindowId id);
  // A live view of the context, whose web process a new view can share.
  WebKitWebView* view_of_context(WebKitWebContext* context) const;

  BackendHost* host_ = nullptr;
  std::thread::id loop_thread_;
  bool in_main_loop_ = false;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool ended_ = false;

  WebContexts contexts_;
  std::map<WindowId, std::unique_ptr<NativeWindow>> windows_;
  GtkMenus menus_{[this](std::function<void()> fn) { return post(std::move(fn)); }};
  WindowId next_id_ = 1;
  DbusNotifications notifications_;
  GtkDialogs dialogs_{[this](WindowId id) {
    NativeWindow* w = find(id);
    return w ? w->window : nullptr;
  }};
  X11Shortcuts shortcuts_;
};

}  // namespace fw::gtk

#pragma once
// The window back end: the event loop, native windows and their webviews. One interface, two
// implementations (headless for tests, GTK + WebKitGTK for the real program); the framework and the
// shell never know which one runs them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/app_context.hpp"
#include "framework/app/window_entry.hpp"
#include "framework/app/window_state.hpp"
#include "framework/base/json.hpp"
#include "framework/base/result.hpp"
#include "framework/base/url.hpp"

namespace fw {

class Dialogs;
class GlobalShortcuts;
class Notifications;

using WindowId = uint64_t;
class MenuBackend;

enum class WindowEventKind : uint8_t {
  CloseRequested,
  Destroyed,
  Resized,
  Moved,
  Focused,
  ScaleFactorChanged,
  DragDrop,
  ThemeChanged,
};

struct WindowEvent {
  WindowEventKind kind;
  Json detail;  // e.g. {"width":..,"height":..} for Resized, {"focused":true} for Focused
};

// What the framework hands the back end to build one webview.
struct WebviewSetup {
  Url start_url;
  // Holds the run key and the message channel: at document start, top frame only, in a script world
  // of its own that no page script reaches.
  std::string bridge_script;
  std::vector<std::string> init_scripts;  // then these, in order, at document start, top frame only
  std::string data_directory;
  std::optional<RgbaIcon> default_icon;   // for a window without an icon of its own
  std::optional<WindowId> parent;
  const AssetTable* assets = nullptr;      // serves the application protocol
  // The user's own folder for this run's helper files when the data folder cannot hold them.
  std::string runtime_directory;
};

// An event as a page reads it, {"kind":"event","event":..,"payload":..} in JSON text: written once
// and shared by every page it goes to.
using EventMessage = std::shared_ptr<const std::string>;

// The engine's way back to the page for one message, handed to the framework with the message.
// Loop thread only; used once. A handle dropped unused refuses the message.
class PageReply {
 public:
  virtual ~PageReply() = default;
  // The reply's JSON text, which settles the page's call.
  virtual void send(std::string text) = 0;
  // The message is not a call that can be answered: the page's bridge settles it with the reason.
  virtual void refuse(std::string_view reason) = 0;
};
using PageReplyHandle = std::unique_ptr<PageReply>;

// The framework's side, called by the back end on the loop thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // The user asked to close the window (title bar, window manager).
  virtual void window_close_requested(WindowId id) = 0;
  virtual void window_destroyed(WindowId id) = 0;
  virtual void window_event(WindowId id, const WindowEvent& event) = 0;
  // A message from a page with the engine's reply to it. `page_url` is the address of the webview's
  // last committed load.
  virtual void page_message(WindowId id, std::string_view body, std::string_view page_url, PageReplyHandle reply) = 0;
  // The webview committed a new load (a navigation or a reload): the page that was there is gone.
  virtual void page_committed(WindowId id) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual void attach(BackendHost* host) = 0;
  // Runs the event loop on the calling thread: calls on_ready once the loop is ready, returns
  // after quit(). An error when the loop cannot start.
  virtual Status run(std::function<void()> on_ready) = 0;
  // Queues fn for the loop thread; false when the loop has ended and nothing can be delivered.
  virtual bool post(std::function<void()> fn) = 0;
  virtual void quit() = 0;
  virtual bool on_loop_thread() const = 0;

  // Window operations; loop thread only.
  virtual Result<WindowId> create_window(const WindowEntry& entry, const WebviewSetup& setup) = 0;
  virtual void destroy_window(WindowId id) = 0;  // no close request reaches anyone
  virtual Status show(WindowId id) = 0;
  virtual Status hide(WindowId id) = 0;
  // Brings a visible, non-minimised window forward; never shows or restores it.
  virtual Status set_focus(WindowId id) = 0;
  virtual Result<bool> is_visible(WindowId id) = 0;
  virtual Status navigate(WindowId id, const Url& url) = 0;
  // Hands an event to the window's page, whose script calls its listeners of that event.
  virtual void send_event(WindowId id, const EventMessage& message) = 0;
  // A window's state in physical pixels.
  virtual Result<WindowState> window_state(WindowId id) = 0;
  // Applies the change, then calls done (on the loop thread, perhaps at once) with the state that
  // results: the window manager may refuse or adjust what was asked.
  using StateDone = std::function<void(Result<WindowState>)>;
  virtual void change_window(WindowId id, const WindowChange& change, StateDone done) = 0;
  virtual std::vector<Monitor> monitors() = 0;
  // On the whole desktop.
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // Prints the window's page; done gets the outcome once the print job has been handed on.
  virtual void print(WindowId id, std::function<void(Status)> done) = 0;
  // Menus (framework/app/menu_backend.hpp); nullptr when this back end shows none.
  virtual MenuBackend* menus() { return nullptr; }
  // Every event emitted to the pages, for back ends that record them.
  virtual void event_emitted(std::string_view /*event*/, const Json& /*payload*/) {}

  // Desktop integrations, each behind its own interface; nullptr where this back end has none.
  // Loop thread only.
  virtual Notifications* notifications() { return nullptr; }
  virtual Dialogs* dialogs() { return nullptr; }
  virtual GlobalShortcuts* global_shortcuts() { return nullptr; }
};

// The back end this executable was built with (defined by the back-end library it links).
std::shared_ptr<Backend> make_backend();

}  // namespace fw

/*
 * Runs the GTK main loop for the framework and maps its GTK windows and WebKit webviews to
 * framework windows addressed by WindowId. Other threads reach the loop through post, which queues
 * jobs under a mutex and schedules one idle source to drain them on the loop thread. create_window
 * builds a NativeWindow (content manager, webview, toplevel window), connects the signal handlers
 * with that record as their data, and stores it in windows_. The handlers report size, position,
 * focus, drops, committed loads and page calls to the attached BackendHost. A record lives until
 * the window's destroy signal, where forget erases it and the host then hears of the destruction.
 */
#include "framework/backend/gtk/gtk_backend.hpp"

#include <string>

#include "framework/app/app.hpp"
#include "framework/backend/gtk/entry_keys.hpp"
#include "framework/base/panic.hpp"
#include "framework/base/stdio.hpp"

// Last: Xlib defines macros that would clash with the names above.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#undef Status  // Xlib's macro; the framework's type is meant below

namespace fw::gtk {
namespace {

// Xlib calls this once the connection to the X server is lost, and ends the process itself should
// it return: it must not. GDK's own handler would end the process at once, without a word and
// without the exit clean-up (services, the single-instance rendezvous).
int on_display_lost(Display* display) {
  catch_at_edge([display] {
    // A null display gives an empty name rather than a null pointer passed to std::string.
    const char* name = display ? DisplayString(display) : nullptr;
    err_line("the connection to the X display " + std::string(name ? name : "") + " was lost; the program ends");
  });
  // Status 1; the handler ends the process here instead of returning to Xlib.
  exit_process(1);
}

void watch_for_display_loss() {
  GdkDisplay* display = gdk_display_get_default();
  // Only an X11 display has an Xlib connection to watch, so on any other GDK backend no handler is
  // installed; the previous handler that XSetIOErrorHandler returns is discarded.
  if (display && GDK_IS_X11_DISPLAY(display)) (void)XSetIOErrorHandler(on_display_lost);
}

// Every signal below is connected with its NativeWindow as user data; this turns that pointer back
// into the record.
NativeWindow* native(gpointer data) { return static_cast<NativeWindow*>(data); }

// Every handler below is entered from C: nothing may unwind out of it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  catch_at_edge([&] {
    NativeWindow* w = native(data);
    // The host decides whether the window closes; with no host attached the request is dropped,
    // and because TRUE is returned the window stays open.
    if (BackendHost* host = w->backend->host()) host->window_close_requested(w->id);
  });
  return TRUE;  // the framework destroys the window itself
}

void on_destroy(GtkWidget*, gpointer data) {
  // The backend and id are copied out first because forget frees w. The message handler is
  // disconnected before the erase, so a page call arriving during the view's teardown cannot reach
  // the freed record. The host is told last, when find(id) already fails.
  catch_at_edge([&] {
    NativeWindow* w = native(data);
    GtkBackend* backend = w->backend;
    const WindowId id = w->id;
    g_signal_handler_disconnect(w->view, w->message_handler);
    backend->forget(id);  // frees w
    if (BackendHost* host = backend->host()) host->window_destroyed(id);
  });
}

void emit_window_event(NativeWindow* w, WindowEventKind kind, Json detail) {
  // With no host attached, the event is dropped.
  if (BackendHost* host = w->backend->host()) host->window_event(w->id, WindowEvent{kind, std::move(detail)});
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  catch_at_edge([&] {
    NativeWindow* w = native(data);
    // Only a change in size or position becomes an event. The -1 starting values make the first
    // configure event report both: a first 800x600 at (0,0) emits Resized and then Moved.
    if (event->width != w->last_width || event->height != w->last_height) {
      w->last_width = event->width;
      w->last_height = event->height;
      emit_window_event(w, WindowEventKind::Resized, {{"width", event->width}, {"height", event->height}});
    }
    if (event->x != w->last_x || event->y != w->last_y) {
      w->last_x = event->x;
      w->last_y = event->y;
      emit_window_event(w, WindowEventKind::Moved, {{"x", event->x}, {"y", event->y}});
    }
  });
  // FALSE lets GTK go on handling the event.
  return FALSE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
  // One handler serves both focus-in and focus-out; event->in tells them apart.
  catch_at_edge([&] { emit_window_event(native(data), WindowEventKind::Focused, {{"focused", event->in != 0}}); });
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // Only the iconified bit is kept, and no event is emitted; set_focus reads this flag to leave a
  // minimized window alone.
  catch_at_edge([&] { native(data)->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0; });
  return FALSE;
}

void on_scale_factor(GObject* object, GParamSpec*, gpointer data) {
  catch_at_edge([&] {
    // A notify signal carries only the property's spec, so the new value is read back from the
    // widget.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
    emit_window_event(native(data), WindowEventKind::ScaleFactorChanged, {{"scaleFactor", scale}});
  });
}

void on_style_updated(GtkWidget*, gpointer data) {
  // The signal says nothing about what changed, so the event's detail is an empty object.
  catch_at_edge([&] { emit_window_event(native(data), WindowEventKind::ThemeChanged, Json::object()); });
}

// Files dropped on the webview become the framework's drop event instead of a navigation to the
// first file; any other drop (text, links inside the page) stays the engine's.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                           guint time, gpointer user) {
  catch_at_edge([&] {
    gchar** uris = gtk_selection_data_get_uris(data);
    // A drop with no URI list (text, links) returns here without stopping the signal, so the
    // engine handles it.
    if (!uris) return;
    Json paths = Json::array();
    for (gchar** uri = uris; *uri; ++uri) {
      // A URI that is not a local file makes g_filename_from_uri fail and is skipped. If none is
      // left, the drop goes to the engine as well.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.push_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
    if (paths.empty()) return;
    // Stopping the emission keeps the webview's own handler from navigating to the file.
    // gtk_drag_finish then reports success to the source, with no delete.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    gtk_drag_finish(context, TRUE, FALSE, time);
    // x and y are the drop point in the webview's own coordinates.
    emit_window_event(native(user), WindowEventKind::DragDrop, {{"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
  });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  catch_at_edge([&] {
    // Only the commit stage counts. From then on the view's URI is the page that sends calls, and
    // committed_url is the origin that on_user_message passes to page_message.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    NativeWindow* w = native(data);
    const char* uri = webkit_web_view_get_uri(view);
    w->committed_url = uri ? uri : "";
    if (BackendHost* host = w->backend->host()) host->page_committed(w->id);
  });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* err, gpointer) {
  catch_at_edge([&] {
    // A load replaced by a newer navigation is cancelled on purpose.
    if (g_error_matches(err, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
    // Other failures are only logged; FALSE lets the signal's other handlers run.
    err_line(std::string("failed to load ") + (uri ? uri : "") + ": " + (err ? err->message : "unknown error"));
  });
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  catch_at_edge([&] {
    // The termination reason is printed as its enum number.
    err_line("the web process of window \"" + native(data)->label + "\" ended (reason " +
             std::to_string(static_cast<int>(reason)) + ")");
  });
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  // A message that is not a page call returns FALSE before anything else, leaving it to other
  // handlers of the signal.
  if (!PageChannel::is_call(message)) return FALSE;
  catch_at_edge([&] {
    NativeWindow* w = native(data);
    // Every path below hands the reply on: it is refused here, or moved into page_message, which
    // answers it now or later.
    auto reply = std::make_unique<EngineReply>(message);
    auto text = PageChannel::call_text(message);
    if (!text) return reply->refuse("the message is not a string");
    // Copied: the handler may destroy the window, and with it this record.
    const std::string page_url = w->committed_url;
    BackendHost* host = w->backend->host();
    // Before a host is attached, the page gets a refusal instead of waiting without an answer.
    if (!host) return reply->refuse("the program is not ready");
    host->page_message(w->id, *text, page_url, std::move(reply));
  });
  return TRUE;  // answered, now or later
}

void connect_window_signals(NativeWindow* w) {
  // Every handler gets w as data, so these connections must not outlive the record. on_destroy
  // disconnects the message handler and ~GtkBackend disconnects the window's handlers. Only the
  // user-message handler's id is kept, for on_destroy.
  GtkWidget* widget = GTK_WIDGET(w->window);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_change), w);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_change), w);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_factor), w);
  g_signal_connect(widget, "style-updated", G_CALLBACK(on_style_updated), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data_received), w);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  w->message_handler = g_signal_connect(w->view, "user-message-received", G_CALLBACK(on_user_message), w);
}

// Top frame only and at document start, before any script of the page.
Status add_init_scripts(WebKitUserContentManager* content, const std::vector<std::string>& scripts) {
  // A failure returns at once. The scripts added so far stay in this content manager, and
  // create_window then drops the whole window.
  for (const std::string& source : scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    if (!script) return error("cannot create an init script");
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference to the script, so the local one is released on
    // each pass.
    webkit_user_script_unref(script);
  }
  return {};
}

ContextKey context_key(const WindowEntry& entry, const WebviewSetup& setup) {
  // Windows with the same data directory, incognito flag and proxy share one web context; a window
  // with no proxy keys on an empty string.
  return ContextKey{.data_directory = setup.data_directory,
                    .incognito = entry.incognito,
                    .proxy = entry.proxy_url ? entry.proxy_url->str() : std::string()};
}

}  // namespace

GtkBackend::~GtkBackend() {
  // Windows still open when the process ends belong to GTK, which is going away with it.
  for (auto& [id, w] : windows_) g_signal_handlers_disconnect_by_data(w->window, w.get());
}

Status GtkBackend::run(std::function<void()> on_ready) {
  // The thread that calls run becomes the loop thread that on_loop_thread compares against.
  loop_thread_ = std::this_thread::get_id();
  // This fails when no display can be opened; nothing has been queued yet.
  if (!gtk_init_check(nullptr, nullptr)) return error("failed to initialize GTK: cannot open the display");
  watch_for_display_loss();
  // on_ready is queued rather than called, so it runs from the first drain inside gtk_main.
  if (!post(std::move(on_ready))) return error("the event loop ended before it started");
  // quit reads in_main_loop_ so that gtk_main_quit is called only while gtk_main runs.
  in_main_loop_ = true;
  gtk_main();
  in_main_loop_ = false;
  // After the loop, ended_ makes every later post return false, and jobs still queued are dropped
  // without running.
  std::lock_guard g(queue_mutex_);
  ended_ = true;
  queue_.clear();
  return {};
}

bool GtkBackend::post(std::function<void()> fn) {
  std::lock_guard g(queue_mutex_);
  if (ended_) return false;
  queue_.push_back(std::move(fn));
  // The posts made between two drains share one idle source: drain_scheduled_ is set by the first
  // of them and cleared when the drain takes the queue.
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // Default priority, beside input events: at idle priority every reply and window request
    // would wait behind drawing. GLib's source list is safe from any thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, this, nullptr);
  }
  return true;
}

gboolean GtkBackend::drain_queue(gpointer self) {
  catch_at_edge([&] { static_cast<GtkBackend*>(self)->run_queued_jobs(); });
  // The source runs once; the next post schedules a new one.
  return G_SOURCE_REMOVE;
}

void GtkBackend::run_queued_jobs() {
  // The queue is swapped out under the lock and run outside it, so a job can post without
  // deadlock. Its job lands in the fresh queue and gets a new idle source, because
  // drain_scheduled_ was already cleared.
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard g(queue_mutex_);
    jobs.swap(queue_);
    drain_scheduled_ = false;
  }
  // Each job is wrapped on its own, so one that throws does not keep the rest from running.
  for (auto& job : jobs) catch_at_edge(job);
}

void GtkBackend::quit() {
  // From another thread, the quit is posted and carried out on the loop thread.
  if (!on_loop_thread()) {
    post([this] { quit(); });
    return;
  }
  // Before gtk_main starts or after it has returned, this does nothing.
  if (in_main_loop_) gtk_main_quit();
}

NativeWindow* GtkBackend::find(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

void GtkBackend::forget(WindowId id) {
  // The menus' record goes first, because it points at this window's NativeWindow, which the erase
  // frees.
  menus_.forget(id);
  windows_.erase(id);
}

WebKitWebView* GtkBackend::view_of_context(WebKitWebContext* context) const {
  // A linear search: the first window whose view uses the context is returned.
  for (const auto& [id, w] : windows_)
    if (webkit_web_view_get_context(w->view) == context) return w->view;
  return nullptr;
}

Result<WindowId> GtkBackend::create_window(const WindowEntry& entry, const WebviewSetup& setup) {
  // The context is made or reused for the key; a failure ends the call before anything is
  // allocated.
  auto context = contexts_.get(context_key(entry, setup), setup.assets, setup.runtime_directory);
  if (!context) return context.error();
  NativeWindow* parent = setup.parent ? find(*setup.parent) : nullptr;
  // A parent id that no longer resolves is an error; it does not silently become a top-level
  // window.
  if (setup.parent && !parent) return error("the parent window no longer exists");

  GdkPixbuf* icon = nullptr;
  if (setup.default_icon) {
    const RgbaIcon& rgba = *setup.default_icon;
    // The pixel buffer must hold width×height×4 bytes: a 32x32 icon needs 4096. The product is
    // computed in size_t.
    if (rgba.rgba.size() < size_t{rgba.width} * rgba.height * 4) return error("the default icon has too few pixels");
    icon = icon_pixbuf(rgba);
    if (!icon) return error("cannot make a picture of the default icon");
  }

  auto w = std::make_unique<NativeWindow>();
  w->backend = this;
  // The id is only claimed by next_id_++ at the end, so a failed call uses up no id.
  w->id = next_id_;
  w->label = entry.label;
  // The record owns this reference; its destructor drops it, on the failure paths below as well.
  w->content = webkit_user_content_manager_new();
  auto scripts = PageChannel::install(w->content, setup.bridge_script);
  // The init scripts are added only if the page channel was installed; the first failure is
  // reported.
  if (scripts) scripts = add_init_scripts(w->content, setup.init_scripts);
  if (!scripts) {
    // On failure the icon's reference is released and the record, with its content manager, is
    // freed with w.
    if (icon) g_object_unref(icon);
    return scripts.error();
  }
  // This engine starts one web process per view unless a view is related to another of its context;
  // a related view takes that view's context, and the engine refuses to be given both.
  WebKitWebView* related = view_of_context(*context);
  w->view = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", w->content, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager", w->content, nullptr));
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_window_keys(w->window, entry, parent ? parent->window : nullptr);
  apply_webview_keys(w->view, entry);
  if (icon) {
    // gtk_window_set_icon keeps its own reference, so the local one is dropped.
    gtk_window_set_icon(w->window, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  // Only the view is shown here; the window waits for entry.visible below.
  gtk_widget_show(GTK_WIDGET(w->view));
  connect_window_signals(w.get());
  init_window_state(*w, entry);

  NativeWindow* created = w.get();
  // The record is stored before menus_.window_created, which may put a menu bar in place and move
  // the view into a box.
  windows_.emplace(next_id_, std::move(w));
  menus_.window_created(created);
  // The load starts once the window is in windows_, so a host reacting to its first signals can
  // already find it.
  webkit_web_view_load_uri(created->view, setup.start_url.str().c_str());
  if (entry.visible) gtk_widget_show(GTK_WIDGET(created->window));
  // Returns the id in use, then advances the counter.
  return next_id_++;
}

void GtkBackend::destroy_window(WindowId id) {
  // Destruction runs through the destroy signal, where on_destroy forgets the window and tells the
  // host. An unknown id is ignored.
  if (NativeWindow* w = find(id)) gtk_widget_destroy(GTK_WIDGET(w->window));
}

Status GtkBackend::show(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return error("window not found");
  gtk_widget_show(GTK_WIDGET(w->window));
  return {};
}

Status GtkBackend::hide(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return error("window not found");
  gtk_widget_hide(GTK_WIDGET(w->window));
  return {};
}

Status GtkBackend::set_focus(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return error("window not found");
  // gtk_window_present would also show and de-iconify, which a focus request must never do.
  if (!gtk_widget_get_visible(GTK_WIDGET(w->window)) || w->iconified || gtk_window_is_active(w->window)) return {};
  // Reached only for a visible, non-iconified window that is not already active.
  gtk_window_present(w->window);
  return {};
}

Result<bool> GtkBackend::is_visible(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return error("window not found");
  // GTK's gboolean is turned into a bool.
  return gtk_widget_get_visible(GTK_WIDGET(w->window)) != 0;
}

Status GtkBackend::navigate(WindowId id, const Url& url) {
  NativeWindow* w = find(id);
  if (!w) return error("window not found");
  webkit_web_view_load_uri(w->view, url.str().c_str());
  return {};
}

void GtkBackend::send_event(WindowId id, const EventMessage& message) {
  // An event sent to a window that is gone is dropped without an error.
  if (NativeWindow* w = find(id)) PageChannel::send_event(w->view, message);
}

}  // namespace fw::gtk

namespace fw {

// The GTK back end is the Backend this build makes.
std::shared_ptr<Backend> make_backend() { return std::make_shared<gtk::GtkBackend>(); }

}  // namespace fw

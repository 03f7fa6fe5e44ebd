#include "framework/backend/gtk/dbus_notifications.hpp"

#include <gio/gio.h>

#include <memory>

#include "framework/base/panic.hpp"
#include "framework/base/stdio.hpp"

namespace fw::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Generous: a server that is starting up, or a machine under load, may take a while.
constexpr int kCallTimeoutMs = 10000;

// One call to the server: the session bus is found first, then the method is called; `done`
// receives the reply, or nothing when there was no bus or no answer.
struct ServerCall {
  std::string method;
  GVariant* parameters;  // floating until the call takes it
  const char* reply_type;
  std::function<void(GVariant* reply)> done;
};

void log_failure(const char* what, GError* err) {
  err_line(std::string("notifications: ") + what + ": " + (err ? err->message : "unknown error"));
  if (err) g_error_free(err);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ServerCall> call(static_cast<ServerCall*>(data));
  catch_at_edge([&] {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
    if (!reply) log_failure(call->method.c_str(), err);
    call->done(reply);
    if (reply) g_variant_unref(reply);
  });
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ServerCall> call(static_cast<ServerCall*>(data));
  catch_at_edge([&] {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &err);
    if (!bus) {
      log_failure("no session bus", err);
      if (call->parameters) g_variant_unref(g_variant_ref_sink(call->parameters));
      call->done(nullptr);
      return;
    }
    g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, call->method.c_str(), call->parameters,
                           G_VARIANT_TYPE(call->reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_reply,
                           call.get());
    (void)call.release();
    g_object_unref(bus);
  });
}

void call_server(std::string method, GVariant* parameters, const char* reply_type,
                 std::function<void(GVariant*)> done) {
  auto* call = new ServerCall{std::move(method), parameters, reply_type, std::move(done)};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, call);
}

bool has_capability(GVariant* capabilities, const char* name) {
  GVariantIter* iter = nullptr;
  const char* item = nullptr;
  bool found = false;
  g_variant_get(capabilities, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &item))
    if (g_strcmp0(item, name) == 0) found = true;
  g_variant_iter_free(iter);
  return found;
}

// The server shows icons given by theme name or by file URI.
std::string icon_for_server(const std::string& icon) {
  if (!icon.starts_with('/')) return icon;
  gchar* uri = g_filename_to_uri(icon.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// A server that reads the body as markup gets it escaped: a page's text shows as it was written
// and cannot make the server fetch images or links.
std::string body_for_server(const std::string& body, bool markup) {
  if (!markup) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

bool valid_utf8(const DesktopNotification& n) {
  for (const std::string* s : {&n.app_name, &n.title, &n.body, &n.icon})
    if (!g_utf8_validate(s->data(), static_cast<gssize>(s->size()), nullptr)) return false;
  return true;
}

void send_notify(const DesktopNotification& n, bool markup, std::function<void(Status)> done) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, icon_for_server(n.icon).c_str(),
                                       n.title.c_str(), body_for_server(n.body, markup).c_str(), &actions, &hints, -1);
  call_server("Notify", parameters, "(u)", [done = std::move(done)](GVariant* reply) {
    if (!reply) return done(error(std::string(kNoNotificationServer)));
    done(Status{});
  });
}

}  // namespace

void DbusNotifications::probe_server(std::function<void(bool)> done) {
  call_server("GetServerInformation", nullptr, "(ssss)",
              [done = std::move(done)](GVariant* reply) { done(reply != nullptr); });
}

void DbusNotifications::show(const DesktopNotification& notification, std::function<void(Status)> done) {
  if (!valid_utf8(notification)) return done(error("the notification's texts are not valid UTF-8"));
  // The capabilities say whether the body is read as markup.
  call_server("GetCapabilities", nullptr, "(as)", [n = notification, done = std::move(done)](GVariant* reply) mutable {
    if (!reply) return done(error(std::string(kNoNotificationServer)));
    send_notify(n, has_capability(reply, "body-markup"), std::move(done));
  });
}

}  // namespace fw::gtk

// A desktop notification server for the tests: owns org.freedesktop.Notifications on the session
// bus, writes each notification it receives to a file as one JSON line, and prints "ready" once it
// owns the name. Usage: notification_server RECORD_FILE
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "framework/base/json.hpp"

namespace {

// Notify's inputs are app name, replaced id, icon, summary, body, actions, hints and timeout, and
// it returns the new id.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

std::string record_file;
guint32 next_id = 1;

void record(GVariant* parameters) {
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  guint32 replaces = 0;
  gint32 timeout = 0;
  // "&s" borrows strings from the variant without copying; nullptr for the "@as" and "@a{sv}"
  // slots skips actions and hints.
  g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                &timeout);
  const fw::Json line = {{"appName", app}, {"icon", icon}, {"summary", summary}, {"body", body}};
  // Opened and closed for each notification so every line is on disk when the test reads the file;
  // a failed open drops the record.
  if (FILE* f = std::fopen(record_file.c_str(), "a")) {
    std::fputs((line.dump() + "\n").c_str(), f);
    std::fclose(f);
  }
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "GetCapabilities") {
    // Advertising body-markup tells clients they may send markup in the body.
    const char* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "Notify") {
    record(parameters);
    // Ids start at 1 and increase by one per notification.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test-server", "selvarin", "1", "1.2"));
  } else {
    // CloseNotification and any other method get an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Only method calls are handled; no properties are served.
const GDBusInterfaceVTable kVtable = {on_method_call, nullptr, nullptr, {}};

void on_bus_acquired(GDBusConnection* bus, const gchar*, gpointer info) {
  GError* err = nullptr;
  auto* node = static_cast<GDBusNodeInfo*>(info);
  // Registered when the bus connection exists, before the name is acquired, so the object is in
  // place by the time "ready" is printed.
  if (!g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &kVtable,
                                         nullptr, nullptr, &err)) {
    std::fprintf(stderr, "cannot register the server object: %s\n", err->message);
    std::exit(1);
  }
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  // stdout goes to a file and is buffered, so the flush is needed for the waiting test to see
  // "ready".
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer) {
  std::fputs("lost the name org.freedesktop.Notifications\n", stderr);
  // Also reached when the name cannot be had, e.g. another process owns it; the test's wait then
  // fails.
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: notification_server RECORD_FILE\n", stderr);
    return 2;
  }
  record_file = argv[1];
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus_acquired,
                 on_name_acquired, on_name_lost, node, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}

/* The yardstick for the benchmarks: one plain WebKitGTK window loading a page, nothing else but a
 * message channel "bare" that answers each postMessage({"id": N, ...}) at once by evaluating
 * window.__bareReply(N) in the page, as small as a page-to-native-to-page round trip can be; and a
 * channel "bareReply" that answers each message through the engine's reply to it: a greet's text
 * {"cmd":"greet","payload":{"name":"..."}} with "Hello <name>, from C++!", anything else with null.
 * Prints "loaded" on standard output when the page has finished loading. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* the_view;

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("loaded\n");
  fflush(stdout);
}

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  (void)manager;
  (void)data;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const char* id = text ? strstr(text, "\"id\":") : NULL;
  char script[64];
  snprintf(script, sizeof script, "window.__bareReply(%lu)", id ? strtoul(id + 5, NULL, 10) : 0UL);
  g_free(text);
  webkit_web_view_evaluate_javascript(the_view, script, -1, NULL, NULL, NULL, NULL, NULL);
}

/* The name as the bench page writes it: a JSON string without escapes. */
static gboolean on_message_with_reply(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data) {
  (void)manager;
  (void)data;
  static const char marker[] = "\"name\":\"";
  JSCContext* context = jsc_value_get_context(value);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : NULL;
  const char* name = text ? strstr(text, marker) : NULL;
  const char* end = name ? strchr(name + sizeof marker - 1, '"') : NULL;
  JSCValue* answer;
  if (end) {
    name += sizeof marker - 1;
    GString* greeting = g_string_sized_new((gsize)(end - name) + 32);
    g_string_append(greeting, "Hello ");
    g_string_append_len(greeting, name, end - name);
    g_string_append(greeting, ", from C++!");
    answer = jsc_value_new_string(context, greeting->str);
    g_string_free(greeting, TRUE);
  } else {
    answer = jsc_value_new_null(context);
  }
  g_free(text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bare_webview URL\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 630, 420);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), NULL);
  if (!webkit_user_content_manager_register_script_message_handler(content, "bare")) {
    fprintf(stderr, "bare_webview: cannot register the message channel\n");
    return 1;
  }
  g_signal_connect(content, "script-message-with-reply-received::bareReply", G_CALLBACK(on_message_with_reply), NULL);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "bareReply", NULL)) {
    fprintf(stderr, "bare_webview: cannot register the message channel with replies\n");
    return 1;
  }
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  the_view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(the_view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

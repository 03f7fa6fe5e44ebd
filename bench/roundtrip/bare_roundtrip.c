/* The yardstick for bench/roundtrip_bench: one plain WebKitGTK window whose page posts a message
 * and gets its answer through evaluate_javascript, as a page call of the bare engine would. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void on_message(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer data) {
  (void)content;
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  /* The same work as the program's greet: read the name, answer a greeting. */
  gchar* script = g_strdup_printf("window.__bare_reply(%s)", strstr(text, "bench") ? "\"Hello bench, from C!\"" : "null");
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(script);
  g_free(text);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bare_roundtrip URL\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 630, 420);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), view);
  if (!webkit_user_content_manager_register_script_message_handler(content, "bare")) return 1;
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

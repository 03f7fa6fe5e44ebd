// The page bridge's half in the web process, loaded by WebKit into each of the program's web
// processes. It gives the bridge script's world, in top frames only, the function that carries a
// page's call to the program as a user message and settles with the program's answer; other worlds
// and frames never see the function. The program's events it hands to the top frame's page world.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "framework/backend/webprocess/page_bridge_protocol.hpp"

namespace {

using namespace fw::page_bridge;

WebKitWebExtension* the_extension = nullptr;
// Each page's current top frame, kept on the page as it is seen: events go to its page world.
constexpr const char* kTopFrameKey = "selvarin-top-frame";

// The promise's two ends, held until the program answers.
struct PendingCall {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(PendingCall* call, bool answered, const char* text) {
  JSCValue* settle_with = answered ? call->resolve : call->reject;
  JSCValue* result = jsc_value_function_call(settle_with, G_TYPE_STRING, text, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(call->resolve);
  g_object_unref(call->reject);
  delete call;
}

void on_answer(GObject* page, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* err = nullptr;
  WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &err);
  if (!answer) {
    settle(call, false, err ? err->message : "the program did not answer");
    if (err) g_error_free(err);
    return;
  }
  const char* name = webkit_user_message_get_name(answer);
  const bool answered = g_strcmp0(name, kAnswerMessage) == 0;
  auto text = carried_text(webkit_user_message_get_parameters(answer));
  if (text && (answered || g_strcmp0(name, kRefusalMessage) == 0)) {
    settle(call, answered, text->data());
  } else {
    settle(call, false, "the program's answer did not read");
  }
  g_object_unref(answer);
}

void refuse_now(JSCValue* reject, const char* reason) {
  JSCValue* result = jsc_value_function_call(reject, G_TYPE_STRING, reason, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

// selvarinPost(text, resolve, reject): `data` is the page's id, looked up at each call so that a
// function outliving its page reaches nothing.
void post(JSCValue* text, JSCValue* resolve, JSCValue* reject, gpointer data) {
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, GPOINTER_TO_SIZE(data));
  if (!page) return refuse_now(reject, "the page is gone");
  // The engine's conversion stops at a lone surrogate, so what it gives is UTF-8; a NUL ends it.
  char* utf8 = jsc_value_is_string(text) ? jsc_value_to_string(text) : nullptr;
  if (!utf8) return refuse_now(reject, "the message is not text");
  WebKitUserMessage* message = webkit_user_message_new(kCallMessage, text_variant(utf8, strlen(utf8), g_free, utf8));
  auto* call = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, call);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), kTopFrameKey, g_object_ref(frame), g_object_unref);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, kPostFunction, G_CALLBACK(post),
                                              GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE, 3,
                                              JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kPostFunction, function);
  g_object_unref(function);
  g_object_unref(context);
}

// The page's own listeners run here: whatever they throw is theirs and goes no further.
void deliver_event(WebKitWebPage* page, GVariant* params) {
  auto* frame = static_cast<WebKitFrame*>(g_object_get_data(G_OBJECT(page), kTopFrameKey));
  if (!frame || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return;
  JSCContext* context = webkit_frame_get_js_context(frame);
  if (!context) return;
  JSCValue* receiver = jsc_context_get_value(context, kEventReceiver);
  if (jsc_value_is_function(receiver)) {
    gsize length = 0;
    const gchar* json = g_variant_get_string(params, &length);
    JSCValue* event = jsc_value_new_from_json(context, json);
    if (event) {
      JSCValue* result = jsc_value_function_call(receiver, JSC_TYPE_VALUE, event, G_TYPE_NONE);
      if (result) g_object_unref(result);
      g_object_unref(event);
    }
    jsc_context_clear_exception(context);
  }
  g_object_unref(receiver);
  g_object_unref(context);
}

gboolean on_program_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEventMessage) != 0) return FALSE;
  deliver_event(page, webkit_user_message_get_parameters(message));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_program_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  the_extension = extension;
  // The world lives as long as the process: its signal hands each new top-frame document the function.
  WebKitScriptWorld* world = webkit_script_world_new_with_name(kWorld);
  g_signal_connect(world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

// The page bridge's half in the web process, loaded by WebKit into each of the program's web
// processes. It gives the bridge script's world, in top frames only, the function that carries a
// page's call to the program as a user message; other worlds and frames never see the function. The
// program's answer, like its events, it hands to the top frame's page world, to the document that
// made the call.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "framework/backend/webprocess/page_bridge_protocol.hpp"

namespace {

using namespace fw::page_bridge;

WebKitWebExtension* the_extension = nullptr;
WebKitScriptWorld* the_world = nullptr;
// Each page's current top frame, kept on the page as it is seen: replies and events go to its page world.
constexpr const char* kTopFrameKey = "selvarin-top-frame";

WebKitFrame* top_frame(WebKitWebPage* page) {
  return static_cast<WebKitFrame*>(g_object_get_data(G_OBJECT(page), kTopFrameKey));
}

// The page's own listeners run here: whatever they throw is theirs and goes no further.
void hand_to(JSCValue* receiver, const char* json) {
  JSCContext* context = jsc_value_get_context(receiver);
  JSCValue* message = jsc_value_new_from_json(context, json);
  if (message) {
    JSCValue* result = jsc_value_function_call(receiver, JSC_TYPE_VALUE, message, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(message);
  }
  jsc_context_clear_exception(context);
}

// The receiver of the page world in the frame's current document; null when it has none.
JSCValue* page_receiver(WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context(frame);
  if (!context) return nullptr;
  JSCValue* receiver = jsc_context_get_value(context, kEventReceiver);
  g_object_unref(context);
  if (receiver && jsc_value_is_function(receiver)) return receiver;
  if (receiver) g_object_unref(receiver);
  return nullptr;
}

// A call on its way, with the receiver of the document that made it: the answer goes there, and
// nowhere once the frame holds another document.
struct PendingCall {
  JSCValue* receiver;
  gchar* id;  // the call's id as the bridge script read it, digits only
};

bool still_current(WebKitWebPage* page, const PendingCall& call) {
  WebKitFrame* frame = top_frame(page);
  if (!frame) return false;
  JSCContext* context = webkit_frame_get_js_context(frame);
  const bool same = context == jsc_value_get_context(call.receiver);
  if (context) g_object_unref(context);
  return same;
}

void refuse(const PendingCall& call, const char* reason) {
  JSCContext* context = jsc_value_get_context(call.receiver);
  JSCValue* text = jsc_value_new_string(context, reason);
  gchar* quoted = jsc_value_to_json(text, 0);
  g_object_unref(text);
  if (!quoted) return;
  gchar* json = g_strdup_printf("{\"kind\":\"reply\",\"id\":%s,\"ok\":false,\"value\":%s}", call.id, quoted);
  hand_to(call.receiver, json);
  g_free(json);
  g_free(quoted);
}

void end(PendingCall* call) {
  g_object_unref(call->receiver);
  g_free(call->id);
  delete call;
}

void on_answer(GObject* page, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* err = nullptr;
  WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &err);
  if (!still_current(WEBKIT_WEB_PAGE(page), *call)) {
    // The document that made the call is gone: its answer settles nothing of the next one.
  } else if (!answer) {
    refuse(*call, err ? err->message : "the program did not answer");
  } else {
    const char* name = webkit_user_message_get_name(answer);
    auto text = carried_text(webkit_user_message_get_parameters(answer));
    if (text && g_strcmp0(name, kAnswerMessage) == 0) {
      hand_to(call->receiver, text->data());
    } else if (text && g_strcmp0(name, kRefusalMessage) == 0) {
      refuse(*call, text->data());
    } else {
      refuse(*call, "the program's answer did not read");
    }
  }
  if (err) g_error_free(err);
  if (answer) g_object_unref(answer);
  end(call);
}

// selvarinPost(id, text), from the bridge script's world: `data` is the page's id, looked up at each
// call so that a function outliving its page reaches nothing. A call from a document the frame no
// longer shows is dropped, as its answer would find no one.
void post(JSCValue* id, JSCValue* text, gpointer data) {
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, GPOINTER_TO_SIZE(data));
  WebKitFrame* frame = page ? top_frame(page) : nullptr;
  if (!frame || !jsc_value_is_string(id)) return;
  JSCContext* bridge = webkit_frame_get_js_context_for_script_world(frame, the_world);
  const bool current = bridge && bridge == jsc_context_get_current();
  if (bridge) g_object_unref(bridge);
  JSCValue* receiver = current ? page_receiver(frame) : nullptr;
  gchar* id_text = receiver ? jsc_value_to_string(id) : nullptr;
  if (!id_text) {
    if (receiver) g_object_unref(receiver);
    return;
  }
  auto* call = new PendingCall{receiver, id_text};
  // The engine's conversion stops at a lone surrogate, so what it gives is UTF-8; a NUL ends it.
  char* utf8 = jsc_value_is_string(text) ? jsc_value_to_string(text) : nullptr;
  if (!utf8) {
    refuse(*call, "the message is not text");
    return end(call);
  }
  WebKitUserMessage* message = webkit_user_message_new(kCallMessage, text_variant(utf8, strlen(utf8), g_free, utf8));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, call);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), kTopFrameKey, g_object_ref(frame), g_object_unref);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, kPostFunction, G_CALLBACK(post),
                                              GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE, 2,
                                              JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kPostFunction, function);
  g_object_unref(function);
  g_object_unref(context);
}

void deliver_event(WebKitWebPage* page, GVariant* params) {
  WebKitFrame* frame = top_frame(page);
  auto text = carried_text(params);
  if (!frame || !text) return;
  if (JSCValue* receiver = page_receiver(frame)) {
    hand_to(receiver, text->data());
    g_object_unref(receiver);
  }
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
  the_world = webkit_script_world_new_with_name(kWorld);
  g_signal_connect(the_world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

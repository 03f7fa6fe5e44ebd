#include "framework/backend/gtk/page_channel.hpp"

#include <cstring>
#include <utility>

namespace fw::gtk {

EngineReply::EngineReply(WebKitUserMessage* message) : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}

EngineReply::~EngineReply() {
  if (!message_) return;
  // Off the loop thread the loop has ended, and the engine with it: nothing can be answered there.
  if (std::this_thread::get_id() != loop_thread_) return;
  refuse("the window closed before the call was answered");
}

// The reply's text is the program's JSON writer's, valid UTF-8 without NULs: the message holds it
// where it is.
void EngineReply::send(std::string text) {
  auto* held = new std::string(std::move(text));
  reply(page_bridge::kAnswerMessage, page_bridge::text_variant(held->c_str(), held->size(), [](gpointer data) {
          delete static_cast<std::string*>(data);
        }, held));
}

// A reason may quote whatever a page sent, and a message carries UTF-8 only.
void EngineReply::refuse(std::string_view reason) {
  gchar* valid = g_utf8_make_valid(reason.data(), static_cast<gssize>(reason.size()));
  reply(page_bridge::kRefusalMessage, g_variant_new_take_string(valid));
}

void EngineReply::reply(const char* name, GVariant* text) {
  WebKitUserMessage* message = std::exchange(message_, nullptr);
  if (!message) {
    g_variant_unref(g_variant_ref_sink(text));
    return;
  }
  // Both are floating: the reply takes the text, sending takes the reply.
  webkit_user_message_send_reply(message, webkit_user_message_new(name, text));
  g_object_unref(message);
}

Status PageChannel::install(WebKitUserContentManager* content, const std::string& bridge_script) {
  WebKitUserScript* script =
      webkit_user_script_new_for_world(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_bridge::kWorld, nullptr, nullptr);
  if (!script) return error("cannot create the bridge script");
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return {};
}

bool PageChannel::is_call(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  return name && std::strcmp(name, page_bridge::kCallMessage) == 0;
}

std::optional<std::string_view> PageChannel::call_text(WebKitUserMessage* message) {
  return page_bridge::carried_text(webkit_user_message_get_parameters(message));
}

void PageChannel::send_event(WebKitWebView* view, const EventMessage& message) {
  // The variant keeps its own reference to the text, with the terminating NUL its form asks for;
  // JSON text written by the program is valid UTF-8 without NULs inside, so it needs no check.
  auto* held = new EventMessage(message);
  GVariant* text = page_bridge::text_variant((*held)->c_str(), (*held)->size(),
                                             [](gpointer data) { delete static_cast<EventMessage*>(data); }, held);
  // No answer is asked for: nothing waits on an event.
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(page_bridge::kEventMessage, text), nullptr,
                                       nullptr, nullptr);
}

}  // namespace fw::gtk

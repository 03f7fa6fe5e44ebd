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

void EngineReply::send(std::string text) { reply(true, text); }

void EngineReply::refuse(std::string_view reason) { reply(false, reason); }

void EngineReply::reply(bool answered, std::string_view text) {
  WebKitUserMessage* message = std::exchange(message_, nullptr);
  if (!message) return;
  // A message carries UTF-8 only; a reason may quote whatever a page sent.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  // Both are floating: the reply takes the text, sending takes the reply.
  GVariant* params = g_variant_new(page_bridge::kAnswerType, answered, valid);
  g_free(valid);
  webkit_user_message_send_reply(message, webkit_user_message_new(page_bridge::kAnswerMessage, params));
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
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return std::nullopt;
  gsize length = 0;
  const gchar* text = g_variant_get_string(params, &length);
  return std::string_view(text, length);
}

void PageChannel::send_event(WebKitWebView* view, const EventMessage& message) {
  // The variant keeps its own reference to the text, with the terminating NUL its form asks for;
  // JSON text written by the program is valid UTF-8 without NULs inside, so it needs no check.
  auto* held = new EventMessage(message);
  GVariant* text = g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, (*held)->c_str(), (*held)->size() + 1, TRUE,
      [](gpointer data) { delete static_cast<EventMessage*>(data); }, held);
  // No answer is asked for: nothing waits on an event.
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(page_bridge::kEventMessage, text), nullptr,
                                       nullptr, nullptr);
}

}  // namespace fw::gtk

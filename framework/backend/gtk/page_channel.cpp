#include "framework/backend/gtk/page_channel.hpp"

#include <utility>

namespace fw::gtk {

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PendingReply::PendingReply(PendingReply&& other) noexcept
    : reply_(std::exchange(other.reply_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}

PendingReply::~PendingReply() {
  if (reply_) refuse("the window closed before the call was answered");
}

void PendingReply::answer(const std::string& json) {
  JSCValue* value = jsc_value_new_string(context_, json.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  release();
}

void PendingReply::refuse(const std::string& reason) {
  webkit_script_message_reply_return_error_message(reply_, reason.c_str());
  release();
}

void PendingReply::release() {
  webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
  g_object_unref(std::exchange(context_, nullptr));
}

Status PageChannel::install(WebKitUserContentManager* content, const std::string& bridge_script, GCallback handler,
                            gpointer data, gulong* handler_id) {
  WebKitUserScript* script =
      webkit_user_script_new_for_world(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  if (!script) return error("cannot create the bridge script");
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  *handler_id = g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageChannel).c_str(),
                                 handler, data);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageChannel, kBridgeWorld))
    return error("cannot register the page message channel");
  return {};
}

bool PageChannel::answer(uint64_t call, const std::string& json) {
  auto it = waiting_.lower_bound(call);  // equal keys keep their order of arrival
  if (it == waiting_.end() || it->first != call) return false;
  PendingReply reply = std::move(it->second);
  waiting_.erase(it);
  reply.answer(json);
  return true;
}

}  // namespace fw::gtk

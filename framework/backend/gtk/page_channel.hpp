#pragma once
// The message channel between a webview's bridge script and the program. The bridge script runs in
// a script world of its own, where the page bridge in the web process gives it the channel: page
// scripts and other frames never reach it, and every message it carries is answered through the
// engine's reply to that message.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "framework/app/backend.hpp"
#include "framework/backend/webprocess/page_bridge_protocol.hpp"
#include "framework/base/result.hpp"

namespace fw::gtk {

// The engine's reply to one message, answered once: with the program's reply, or with a refusal
// when it is dropped unanswered.
class EngineReply final : public PageReply {
 public:
  explicit EngineReply(WebKitUserMessage* message);
  EngineReply(const EngineReply&) = delete;
  EngineReply& operator=(const EngineReply&) = delete;
  ~EngineReply() override;

  void send(std::string text) override;
  void refuse(std::string_view reason) override;

 private:
  void reply(const char* name, GVariant* text);
  WebKitUserMessage* message_;
  std::thread::id loop_thread_ = std::this_thread::get_id();
};

class PageChannel {
 public:
  // Adds the bridge script in its own world.
  static Status install(WebKitUserContentManager* content, const std::string& bridge_script);
  static bool is_call(WebKitUserMessage* message);
  // The text a call carries; nothing when it carries none.
  static std::optional<std::string_view> call_text(WebKitUserMessage* message);
  // Hands an event to the page's listeners; the message reads the shared text in place.
  static void send_event(WebKitWebView* view, const EventMessage& message);
};

}  // namespace fw::gtk

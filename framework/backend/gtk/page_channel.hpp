#pragma once
// The message channel between a webview's bridge script and the program. The bridge script runs in
// a script world of its own, where the page bridge in the web process gives it the channel: page
// scripts and other frames never reach it, and every message it carries is answered through the
// engine's reply to that message.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app/backend.hpp"
#include "framework/backend/webprocess/page_bridge_protocol.hpp"
#include "framework/base/result.hpp"

namespace fw::gtk {

// The engine's reply to one message, answered once: with the program's reply, or with a refusal
// when it is dropped unanswered.
class PendingReply {
 public:
  explicit PendingReply(WebKitUserMessage* message);
  PendingReply(PendingReply&& other) noexcept;
  PendingReply& operator=(PendingReply&&) = delete;
  ~PendingReply();

  void answer(const std::string& json);
  void refuse(const std::string& reason);

 private:
  void reply(bool answered, const std::string& text);
  WebKitUserMessage* message_;
};

class PageChannel {
 public:
  // Adds the bridge script in its own world.
  static Status install(WebKitUserContentManager* content, const std::string& bridge_script);
  static bool is_call(WebKitUserMessage* message);
  // The text a call carries; nothing when it carries none.
  static std::optional<std::string_view> call_text(WebKitUserMessage* message);

  void wait(uint64_t call, PendingReply reply) { waiting_.emplace(call, std::move(reply)); }
  // Answers the oldest message waiting for `call`; false when none is.
  bool answer(uint64_t call, const std::string& json);
  // The page is gone: whatever it waits for is refused, and its call ids are free for the next page.
  void end_page() { waiting_.clear(); }
  // Hands an event to the page's listeners; the message reads the shared text in place.
  static void send_event(WebKitWebView* view, const EventMessage& message);

 private:
  std::multimap<uint64_t, PendingReply> waiting_;
};

}  // namespace fw::gtk

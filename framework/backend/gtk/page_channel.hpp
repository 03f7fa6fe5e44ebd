#pragma once
// The message channel between a webview's bridge script and the program. It is registered in the
// bridge script's own script world, so page scripts and other frames never reach it, and every
// message it carries is answered through the engine's reply to that message.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

#include "framework/base/result.hpp"

namespace fw::gtk {

inline constexpr const char* kMessageChannel = "selvarin";
inline constexpr const char* kBridgeWorld = "selvarin-bridge";

// The engine's reply to one message, answered once: with the program's reply, or with a refusal
// when it is dropped unanswered.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  PendingReply(PendingReply&& other) noexcept;
  PendingReply& operator=(PendingReply&&) = delete;
  ~PendingReply();

  void answer(const std::string& json);
  void refuse(const std::string& reason);

 private:
  void release();
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class PageChannel {
 public:
  // Adds the bridge script in its own world and registers the channel there. `handler` is connected
  // first, so no message can come before it is.
  static Status install(WebKitUserContentManager* content, const std::string& bridge_script, GCallback handler,
                        gpointer data, gulong* handler_id);

  void wait(uint64_t call, PendingReply reply) { waiting_.emplace(call, std::move(reply)); }
  // Answers the oldest message waiting for `call`; false when none is.
  bool answer(uint64_t call, const std::string& json);

 private:
  std::multimap<uint64_t, PendingReply> waiting_;
};

}  // namespace fw::gtk

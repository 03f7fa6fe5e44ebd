#pragma once
// One page command on its way to a handler: the message, a one-shot reply, the matching grants.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/acl/access.hpp"
#include "framework/app/app.hpp"
#include "framework/base/json.hpp"
#include "framework/base/result.hpp"
#include "framework/ipc/message.hpp"

namespace fw {

struct InvokeMessage {
  std::string command;
  WebviewWindow webview;
  Payload payload;
};

// Answers the page's call once, through the reply handle the call came with; later answers are
// ignored. Safe to use from any thread: off the event loop the reply is posted to it. Copies answer
// the same call; when the last one goes unanswered, the call is rejected, so no page waits for ever.
// The reply reaches only the page that made the call.
class Resolver {
 public:
  // Without a core or a handle (argument readers tried on their own) nothing is answered.
  Resolver(std::shared_ptr<AppCore> core, WindowId window, uint64_t call_id, PageReplyHandle reply);
  void resolve(Json value);
  void reject(std::string message);
  void reject(Error error) { reject(std::move(error.message)); }
  // The value, or the error's text as the refusal.
  void settle(Result<Json> result);

 private:
  struct Call;
  std::shared_ptr<Call> call_;
};

struct Invocation {
  InvokeMessage message;
  Resolver resolver;
  std::vector<acl::CommandGrant> grants;

  App app() const;
};

// Argument extraction, with the texts the pages receive on failure.
// "invalid args `key` for command `plugin:x|y`: why", as an error of its kind.
Error arg_refused(const Invocation& inv, std::string_view key, std::string_view why);
// The argument inside the call's payload, which outlives the handler's use of it.
Result<const Json&> arg_value(const Invocation& inv, std::string_view key);
// A text argument read in place, for a handler that only hands it on.
Result<std::string_view> arg_text(const Invocation& inv, std::string_view key);
Result<std::string> arg_string(const Invocation& inv, std::string_view key);
Result<std::optional<std::string>> arg_optional_string(const Invocation& inv, std::string_view key);

std::string state_not_managed(std::string_view field, std::string_view command);
template <class T>
Result<T*> arg_state(const Invocation& inv, std::string_view field) {
  if (T* s = inv.app().try_state<T>()) return s;
  return error(ErrorKind::Unavailable, state_not_managed(field, inv.message.command));
}

}  // namespace fw

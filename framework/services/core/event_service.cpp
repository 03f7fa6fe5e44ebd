// "event": page listeners and events emitted by pages.
#include "framework/app/invoke.hpp"
#include "framework/services/core/core_services.hpp"

namespace fw::core_services {
namespace {

// Only a JSON unsigned integer is accepted, so a negative number or a fraction is refused and the
// refusal names the "handler" argument.
Result<uint64_t> arg_handler(const Invocation& inv) {
  FW_TRY(const Json& v, arg_value(inv, "handler"));
  if (!v.is_number_unsigned()) return arg_refused(inv, "handler", "expected an unsigned integer");
  return v.get<uint64_t>();
}

// Unlike the other arguments, a missing payload is not an error: an argument set that is not an
// object, or one without a "payload" key, gives null, and null is what gets emitted.
Json arg_payload(const Invocation& inv) {
  const Json* args = std::get_if<Json>(&inv.message.payload);
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find("payload");
  return it == args->end() ? Json(nullptr) : *it;
}

class EventService : public Service {
 public:
  EventService() {
    command("listen", [](const Invocation& inv) -> Result<Json> {
      FW_TRY(auto event, arg_string(inv, "event"));
      FW_TRY(uint64_t handler, arg_handler(inv));
      // A false result from listen_page means the page is at App::kMaxPageListeners. On success
      // the handler id is echoed back.
      if (!inv.app().listen_page(inv.message.webview.id(), std::move(event), handler))
        return error(ErrorKind::NotAllowed,
                     "a page may hold at most " + std::to_string(App::kMaxPageListeners) + " listeners");
      return handler;
    });
    command("unlisten", [](const Invocation& inv) -> Result<Json> {
      FW_TRY(auto event, arg_string(inv, "event"));
      FW_TRY(uint64_t handler, arg_handler(inv));
      // The command answers null without checking whether a listener was actually removed.
      inv.app().unlisten_page(inv.message.webview.id(), event, handler);
      return nullptr;
    });
    command("emit", [](const Invocation& inv) -> Result<Json> {
      FW_TRY(auto event, arg_string(inv, "event"));
      FW_CHECK(inv.app().emit(event, arg_payload(inv)));
      return nullptr;
    });
    command("emit_to", [](const Invocation& inv) -> Result<Json> {
      FW_TRY(auto target, arg_string(inv, "target"));
      // The target is read before the event, so a page that omits both is told about the target.
      FW_TRY(auto event, arg_string(inv, "event"));
      FW_CHECK(inv.app().emit_to(target, event, arg_payload(inv)));
      return nullptr;
    });
  }
  std::string_view name() const override { return "event"; }
};

}  // namespace

std::unique_ptr<Service> make_event_service() { return std::make_unique<EventService>(); }

}  // namespace fw::core_services

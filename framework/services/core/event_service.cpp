// "event": page listeners and events emitted by pages.
#include "framework/app/invoke.hpp"
#include "framework/services/core/core_services.hpp"

namespace fw::core_services {
namespace {

Result<uint64_t> arg_handler(const Invocation& inv) {
  auto v = arg_value(inv, "handler");
  if (!v) return v.error();
  if (!v->is_number_unsigned()) return error("invalid args `handler` for command `" + inv.message.command + "`: expected an unsigned integer");
  return v->get<uint64_t>();
}

Json arg_payload(const Invocation& inv) {
  const Json* args = std::get_if<Json>(&inv.message.payload);
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find("payload");
  return it == args->end() ? Json(nullptr) : *it;
}

class EventService : public Service {
 public:
  EventService() {
    deferred_command("listen", [](Invocation inv) {
      auto event = arg_string(inv, "event");
      auto handler = event ? arg_handler(inv) : Result<uint64_t>(event.error());
      if (!handler) return inv.resolver.reject(handler.error().message);
      if (!inv.app().listen_page(inv.message.webview.id(), *event, *handler))
        return inv.resolver.reject("a page may hold at most " + std::to_string(App::kMaxPageListeners) +
                                   " listeners");
      inv.resolver.resolve(*handler);
    });
    deferred_command("unlisten", [](Invocation inv) {
      auto event = arg_string(inv, "event");
      auto handler = event ? arg_handler(inv) : Result<uint64_t>(event.error());
      if (!handler) return inv.resolver.reject(handler.error().message);
      inv.app().unlisten_page(inv.message.webview.id(), *event, *handler);
      inv.resolver.resolve(nullptr);
    });
    deferred_command("emit", [](Invocation inv) {
      auto event = arg_string(inv, "event");
      if (!event) return inv.resolver.reject(event.error().message);
      if (auto s = inv.app().emit(*event, arg_payload(inv)); !s) return inv.resolver.reject(s.error().message);
      inv.resolver.resolve(nullptr);
    });
    deferred_command("emit_to", [](Invocation inv) {
      auto target = arg_string(inv, "target");
      auto event = target ? arg_string(inv, "event") : target;
      if (!event) return inv.resolver.reject(event.error().message);
      if (auto s = inv.app().emit_to(*target, *event, arg_payload(inv)); !s)
        return inv.resolver.reject(s.error().message);
      inv.resolver.resolve(nullptr);
    });
  }
  std::string_view name() const override { return "event"; }
};

}  // namespace

std::unique_ptr<Service> make_event_service() { return std::make_unique<EventService>(); }

}  // namespace fw::core_services

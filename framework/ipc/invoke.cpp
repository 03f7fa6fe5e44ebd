/*
 * Builds the error texts for bad command arguments and reads named arguments out of a call's JSON
 * payload. A resolver answers its page by posting a send onto the backend's loop.
 * arg_optional_string falls back to arg_string, which uses arg_value.
 */
#include "framework/ipc/invoke.hpp"

#include "framework/app/core.hpp"

namespace fw {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(inner);
}

Resolver::Resolver(std::shared_ptr<AppCore> core, WindowId window, uint64_t call_id)
    : core_(std::move(core)), window_(window), call_id_(call_id), answered_(std::make_shared<bool>(false)) {}

void Resolver::resolve(Json value) { reply(true, std::move(value)); }
void Resolver::reject(std::string message) { reply(false, Json(std::move(message))); }

void Resolver::reply(bool ok, Json value) {
  // Copies of a resolver share one flag, so a call is answered once whoever holds it.
  if (std::exchange(*answered_, true)) return;
  Json msg = {{"kind", "reply"}, {"id", call_id_}, {"ok", ok}, {"value", std::move(value)}};
  // The lambda copies the shared core pointer and the message, so both stay alive until the posted
  // task runs.
  core_->backend->post([core = core_, window = window_, msg = std::move(msg)] { core->backend->send_to_page(window, msg); });
}

App Invocation::app() const { return message.webview.app(); }

Result<Json> arg_value(const Invocation& inv, std::string_view key) {
  const std::string& command = inv.message.command;
  const Json* args = std::get_if<Json>(&inv.message.payload);
  // A bytes payload has no keys, so every key lookup on it fails here.
  if (!args)
    return error(invalid_args(key, command,
                              "command " + command + " expected a value for key " + std::string(key) +
                                  " but the IPC call used a bytes payload"));
  // A payload that is not an object, such as an array or null, falls through to the missing-key
  // error.
  if (args->is_object()) {
    if (auto it = args->find(key); it != args->end()) return *it;
  }
  return error(invalid_args(key, command, "command " + command + " missing required key " + std::string(key)));
}

Result<std::string> arg_string(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return v.error();
  try {
    // get<std::string> throws type_error for a value that is not a string, such as a number or an
    // object.
    return v->get<std::string>();
  } catch (const Json::type_error& e) {  // the JSON reader's own text names the type it found
    return error(invalid_args(key, inv.message.command, e.what()));
  }
}

Result<std::optional<std::string>> arg_optional_string(const Invocation& inv, std::string_view key) {
  const Json* args = std::get_if<Json>(&inv.message.payload);
  // An empty optional comes back only for an object payload whose key is absent or null. Any other
  // value there must be a string, and a bytes or non-object payload gets arg_string's error.
  if (args && args->is_object()) {
    auto it = args->find(key);
    if (it == args->end() || it->is_null()) return std::optional<std::string>{};
  }
  auto s = arg_string(inv, key);
  if (!s) return s.error();
  return std::optional<std::string>(std::move(s).value());
}

std::string state_not_managed(std::string_view field, std::string_view command) {
  return "state not managed for field `" + std::string(field) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

}  // namespace fw

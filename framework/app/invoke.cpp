#include "framework/app/invoke.hpp"

#include <mutex>
#include <utility>

#include "framework/app/core.hpp"
#include "framework/ipc/json_writer.hpp"

namespace fw {

namespace {

// {"id":..,"kind":"reply","ok":..,"value":..}, written as the JSON writer would write the object,
// straight into one text.
std::string reply_text(uint64_t call_id, bool ok, const Json& value) {
  // Room for the frame and a short value, so a small reply is written into one allocation.
  constexpr size_t kSmallReply = 96;
  std::string text;
  text.reserve(kSmallReply);
  text += "{\"id\":";
  text += std::to_string(call_id);
  text += ok ? ",\"kind\":\"reply\",\"ok\":true,\"value\":" : ",\"kind\":\"reply\",\"ok\":false,\"value\":";
  ipc::append_json(text, value);
  text.push_back('}');
  return text;
}

}  // namespace

struct Resolver::Call {
  Call(std::shared_ptr<AppCore> c, WindowId w, uint64_t id, PageReplyHandle reply)
      : core(std::move(c)), window(w), page(core ? core->current_page(w) : std::nullopt), call_id(id),
        handle(std::move(reply)) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    if (!answered && core && handle) reply(false, "the command ended without an answer");
  }

  void reply(bool ok, const Json& value) {
    if (std::exchange(answered, true) || !core || !handle) return;
    std::string text = reply_text(call_id, ok, value);
    if (core->backend().on_loop_thread()) return deliver(*core, window, page, std::move(handle), std::move(text));
    // The job owns the handle: a job the ended loop drops takes the handle with it.
    auto job = std::make_shared<std::pair<PageReplyHandle, std::string>>(std::move(handle), std::move(text));
    core->backend().post([core = core, window = window, page = page, job] {
      deliver(*core, window, page, std::move(job->first), std::move(job->second));
    });
  }

  // Call ids are the page's own: a reply that comes after a reload or navigation would settle the
  // next page's call with the same id, so it goes only to the page that made the call; for any
  // other the handle is dropped, which refuses the message of the page gone.
  static void deliver(AppCore& core, WindowId window, std::optional<uint64_t> page, PageReplyHandle reply,
                      std::string text) {
    if (page && core.current_page(window) == page) reply->send(std::move(text));
  }

  std::shared_ptr<AppCore> core;
  WindowId window;
  std::optional<uint64_t> page;  // the window's page when the call came; none for a window gone
  uint64_t call_id;
  PageReplyHandle handle;
  std::mutex mutex;  // copies may answer from different threads
  bool answered = false;
};

Resolver::Resolver(std::shared_ptr<AppCore> core, WindowId window, uint64_t call_id, PageReplyHandle reply)
    : call_(std::make_shared<Call>(std::move(core), window, call_id, std::move(reply))) {}

void Resolver::resolve(Json value) {
  std::lock_guard g(call_->mutex);
  call_->reply(true, value);
}

void Resolver::reject(std::string message) {
  std::lock_guard g(call_->mutex);
  call_->reply(false, Json(std::move(message)));
}

void Resolver::settle(Result<Json> result) {
  if (!result) return reject(std::move(result).error());
  resolve(std::move(result).value());
}

App Invocation::app() const { return message.webview.app(); }

Error arg_refused(const Invocation& inv, std::string_view key, std::string_view why) {
  return error(ErrorKind::InvalidArguments,
               "invalid args `" + std::string(key) + "` for command `" + inv.message.command + "`: " + std::string(why));
}

Result<const Json&> arg_value(const Invocation& inv, std::string_view key) {
  const std::string& command = inv.message.command;
  const Json* args = std::get_if<Json>(&inv.message.payload);
  if (!args)
    return arg_refused(inv, key,
                       "command " + command + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  if (args->is_object()) {
    if (auto it = args->find(key); it != args->end()) return *it;
  }
  return arg_refused(inv, key, "command " + command + " missing required key " + std::string(key));
}

Result<std::string_view> arg_text(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return v.error();
  if (v->is_string()) return std::string_view(v->get_ref<const std::string&>());
  // Reading another type as text throws, and the JSON reader's own text names the type it found.
  std::string why;
  try {
    v->get<std::string>();
  } catch (const Json::type_error& e) {
    why = e.what();
  }
  return arg_refused(inv, key, why);
}

Result<std::string> arg_string(const Invocation& inv, std::string_view key) {
  FW_TRY(auto text, arg_text(inv, key));
  return std::string(text);
}

Result<std::optional<std::string>> arg_optional_string(const Invocation& inv, std::string_view key) {
  const Json* args = std::get_if<Json>(&inv.message.payload);
  if (args && args->is_object()) {
    auto it = args->find(key);
    if (it == args->end() || it->is_null()) return std::optional<std::string>{};
  }
  FW_TRY(auto s, arg_string(inv, key));
  return std::optional<std::string>(std::move(s));
}

std::string state_not_managed(std::string_view field, std::string_view command) {
  return "state not managed for field `" + std::string(field) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

}  // namespace fw

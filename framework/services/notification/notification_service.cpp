// "notification": desktop notifications, sent in the application's name to the desktop's
// notification server. Permission is the server's presence: there is no one else to ask.
#include <filesystem>

#include "framework/app/args.hpp"
#include "framework/app/notifications.hpp"
#include "framework/services/services.hpp"

namespace fw {
namespace {

constexpr size_t kMaxTitle = 1024;
constexpr size_t kMaxBody = 16 * 1024;
constexpr size_t kMaxIcon = 4096;
constexpr std::string_view kUnavailable = "notifications are not available on this desktop";

// A theme icon's name, or the absolute path of a regular file (the server reads it).
struct IconRef {
  std::string value;
};

bool is_icon_name(std::string_view s) { return s.size() <= 255 && is_plain_name(s, "._-"); }

bool is_regular_file_path(const std::string& s) {
  std::error_code ec;
  return s.starts_with('/') && std::filesystem::is_regular_file(s, ec);
}

}  // namespace

template <>
struct JsonRead<IconRef> {
  static Result<IconRef> from(const Json& v) {
    // Read in place: GCC 12's optimiser takes the text moved out of a result for uninitialised.
    auto icon = JsonRead<BoundedText<kMaxIcon>>::from(v);
    if (!icon) return std::move(icon).error();
    if (!is_icon_name(icon->value) && !is_regular_file_path(icon->value))
      return error(ErrorKind::InvalidArguments, "expected an icon name or the absolute path of a file");
    return IconRef{std::move(icon->value)};
  }
};

namespace {

Result<DesktopNotification> read_notification(const Invocation& inv) {
  FW_TRY(auto title, arg<BoundedText<kMaxTitle>>(inv, "title"));
  if (title.value.empty()) return arg_refused(inv, "title", "a notification needs a title");
  FW_TRY(auto body, arg_or(inv, "body", BoundedText<kMaxBody>{}));
  FW_TRY(IconRef icon, arg_or(inv, "icon", IconRef{}));
  const App app = inv.app();
  return DesktopNotification{.app_name = app.config().product_name.value_or(app.package_info().package_name),
                             .title = std::move(title.value),
                             .body = std::move(body.value),
                             .icon = std::move(icon.value)};
}

Notifications* server_of(const Invocation& inv) { return inv.app().notifications(); }

struct Delivery {
  Notifications* server;
  DesktopNotification notification;
};

// The notification and the desktop's server to show it.
Result<Delivery> read_delivery(const Invocation& inv) {
  FW_TRY(DesktopNotification notification, read_notification(inv));
  Notifications* server = server_of(inv);
  if (!server) return error(ErrorKind::Unavailable, std::string(kUnavailable));
  return Delivery{server, std::move(notification)};
}

// Answers with what `answer` makes of the server's presence.
void answer_presence(Invocation inv, Json (*answer)(bool)) {
  Notifications* server = server_of(inv);
  if (!server) return inv.resolver.resolve(answer(false));
  server->probe_server([resolver = inv.resolver, answer](bool answers) mutable { resolver.resolve(answer(answers)); });
}

class NotificationService : public Service {
 public:
  NotificationService() {
    deferred_command("is_permission_granted", [](Invocation inv) {
      answer_presence(std::move(inv), [](bool answers) { return Json(answers); });
    });
    deferred_command("request_permission", [](Invocation inv) {
      answer_presence(std::move(inv), [](bool answers) { return Json(answers ? "granted" : "denied"); });
    });
    deferred_command("notify", [](Invocation inv) {
      auto delivery = read_delivery(inv);
      if (!delivery) return inv.resolver.reject(std::move(delivery).error());
      delivery->server->show(delivery->notification, [resolver = inv.resolver](Status shown) mutable {
        if (!shown) return resolver.reject(std::move(shown).error());
        resolver.resolve(nullptr);
      });
    });
  }
  std::string_view name() const override { return "notification"; }
  std::string init_script() const override { return kWebNotificationScript; }

 private:
  // The page's web notifications go to the desktop's server: `new Notification(title, {body})` once
  // Notification.requestPermission() has answered "granted". A web icon is an address, not an icon
  // of the desktop, so it stays behind.
  static constexpr const char* kWebNotificationScript =
      "(function(){var ipc=window.__selvarin_ipc;if(!ipc){return;}"
      "var permission='default';"
      "function fire(n,type){var h=n['on'+type];if(typeof h==='function'){h.call(n,{type:type,target:n});}}"
      "function Notification(title,options){"
      "if(!(this instanceof Notification)){throw new TypeError(\"Notification needs 'new'\");}"
      "var n=this,o=options||{};n.title=String(title);n.body=o.body===undefined?'':String(o.body);"
      "if(permission!=='granted'){setTimeout(function(){fire(n,'error');},0);return;}"
      "ipc.invoke('plugin:notification|notify',{title:n.title,body:n.body}).then(function(){fire(n,'show');},"
      "function(){fire(n,'error');});}"
      "Notification.prototype.close=function(){};"
      "Object.defineProperty(Notification,'permission',{get:function(){return permission;}});"
      "Notification.requestPermission=function(callback){"
      "return ipc.invoke('plugin:notification|request_permission',{}).then(function(p){permission=p;"
      "if(typeof callback==='function'){callback(p);}return p;});};"
      "Object.defineProperty(window,'Notification',{value:Notification,writable:true,configurable:true});})();";
};

}  // namespace

std::unique_ptr<Service> make_notification_service() { return std::make_unique<NotificationService>(); }

}  // namespace fw

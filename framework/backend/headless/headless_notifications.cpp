/*
 * Requests are answered through post_ using the current server_present_ flag. A probe reports the
 * flag. show records the notification and succeeds, or records nothing and fails with
 * kNoNotificationServer.
 */
#include "framework/backend/headless/headless_notifications.hpp"

namespace fw {

void HeadlessNotifications::probe_server(std::function<void(bool)> done) {
  post_([done = std::move(done), present = server_present_] { done(present); });
}

void HeadlessNotifications::show(const DesktopNotification& notification, std::function<void(Status)> done) {
  if (!server_present_) {
    post_([done = std::move(done)] { done(error(std::string(kNoNotificationServer))); });
    return;
  }
  shown_.push_back(notification);
  post_([done = std::move(done)] { done(Status{}); });
}

}  // namespace fw

#pragma once
// Notifications through the desktop's notification server on the session bus
// (org.freedesktop.Notifications), with GIO's D-Bus client. Every call is asynchronous: the loop
// keeps running while the server answers.
#include "framework/app/notifications.hpp"

namespace fw::gtk {

class DbusNotifications : public Notifications {
 public:
  void probe_server(std::function<void(bool)> done) override;
  void show(const DesktopNotification& notification, std::function<void(Status)> done) override;
};

}  // namespace fw::gtk

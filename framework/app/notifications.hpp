#pragma once
// Desktop notifications, shown by the desktop's notification server. A back end that has one
// offers this interface; answers arrive later, on the event-loop thread.
#include <functional>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

inline constexpr std::string_view kNoNotificationServer = "no notification server answered";

struct DesktopNotification {
  std::string app_name;  // the sender, as the server shows it
  std::string title;
  std::string body;
  std::string icon;  // an icon name or an absolute file path; empty for none
  bool operator==(const DesktopNotification&) const = default;
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Whether a notification server answers.
  virtual void probe_server(std::function<void(bool answers)> done) = 0;
  // Hands the notification to the server; an error when none took it.
  virtual void show(const DesktopNotification& notification, std::function<void(Status)> done) = 0;
};

}  // namespace fw

#pragma once
// The desktop's notification server as a model: it records what it was asked to show and answers
// on the loop, as a real server's reply would arrive. Tests say whether a server is there.
#include <functional>
#include <vector>

#include "framework/app/notifications.hpp"

namespace fw {

class HeadlessNotifications : public Notifications {
 public:
  using Post = std::function<bool(std::function<void()>)>;
  explicit HeadlessNotifications(Post post) : post_(std::move(post)) {}

  void probe_server(std::function<void(bool)> done) override;
  void show(const DesktopNotification& notification, std::function<void(Status)> done) override;

  // --- the desktop, for tests ---
  // Without a server, probes answer false and nothing is shown.
  void set_server_present(bool present) { server_present_ = present; }
  const std::vector<DesktopNotification>& shown() const { return shown_; }

 private:
  Post post_;
  bool server_present_ = true;
  std::vector<DesktopNotification> shown_;
};

}  // namespace fw

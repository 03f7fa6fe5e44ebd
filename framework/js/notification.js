// The notification service: desktop notifications and the permission to show them.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  var notification = api.service("notification", "batch cancel check_permissions create_channel delete_channel " +
    "get_active get_pending is_permission_granted list_channels notify permission_state register_action_types " +
    "register_listener remove_active request_permission show");
  notification.sendNotification = function (options) {
    var args = typeof options === "string" ? {title: options} : options;
    return api.invoke("plugin:notification|notify", {options: args});
  };
  api.notification = notification;
})();

// The notification service: desktop notifications and the permission to show them.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  var notification = api.service("notification", "is_permission_granted request_permission");
  // notify("Title") or notify({title: ..., body: ..., icon: ...})
  notification.notify = function (options) {
    return api.invoke("plugin:notification|notify", typeof options === "string" ? {title: options} : options);
  };
  api.notification = notification;
})();

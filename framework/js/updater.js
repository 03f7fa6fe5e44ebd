// The update service: checking for a newer release, then downloading and installing it.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  var updater = api.service("updater", "check download download_and_install install");
  updater.check = function (options) {
    return api.invoke("plugin:updater|check", options || {});
  };
  api.updater = updater;
})();

// The process service: ending or restarting the program.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  api.process = {
    exit: function (code) {
      return api.invoke("plugin:process|exit", {code: code || 0});
    },
    relaunch: function () {
      return api.invoke("plugin:process|restart", {});
    }
  };
})();

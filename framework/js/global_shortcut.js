// The global-shortcut service: keys that reach the program while another one has the focus.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  var shortcuts = api.service("global-shortcut", "is_registered register register_all unregister unregister_all");
  // The page's handler receives every press of the shortcut it registered.
  shortcuts.register = function (shortcut, handler) {
    return api.listen("global-shortcut://" + shortcut, function (e) {
      handler(e.payload);
    }).then(function (stop) {
      return api.invoke("plugin:global-shortcut|register", {shortcut: shortcut}).then(function () {
        return stop;
      }, function (error) {
        stop();
        throw error;
      });
    });
  };
  api.globalShortcut = shortcuts;
})();

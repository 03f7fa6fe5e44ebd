// The global-shortcut service: keys that reach the page while another program has the focus.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  var event = "global-shortcut://event";
  function call(command, shortcut) {
    return api.invoke("plugin:global-shortcut|" + command, {shortcut: shortcut});
  }
  api.globalShortcut = {
    // handler({shortcut, state}) runs at each press ("pressed") and release ("released"); resolves to
    // a function that stops the handler (the shortcut stays registered until unregister).
    register: function (shortcut, handler) {
      return api.listen(event, function (e) {
        if (e.payload && e.payload.shortcut === shortcut) {
          handler(e.payload);
        }
      }).then(function (stop) {
        return call("register", shortcut).then(function () {
          return stop;
        }, function (error) {
          stop();
          throw error;
        });
      });
    },
    unregister: function (shortcut) {
      return call("unregister", shortcut);
    },
    isRegistered: function (shortcut) {
      return call("is_registered", shortcut);
    }
  };
})();

// The update service: checking for a newer release, then downloading and installing it.
(function () {
  "use strict";
  var api = window.selvarin;
  var ipc = window.__selvarin_ipc;
  if (!api || !ipc) {
    return;
  }

  function idOf(update) {
    return update !== null && typeof update === "object" ? update.id : update;
  }

  // Calls the command with the update's id; onEvent, when given, receives each progress payload.
  function withProgress(command, update, onEvent) {
    var args = {id: idOf(update)};
    var handler = 0;
    if (typeof onEvent === "function") {
      handler = ipc.addHandler("updater://download-progress", function (message) {
        onEvent(message.payload);
      });
      args.onEvent = handler;
    }
    var done = function () {
      if (handler) {
        ipc.removeHandler(handler);
      }
    };
    return api.invoke("plugin:updater|" + command, args).then(function (value) {
      done();
      return value;
    }, function (e) {
      done();
      throw e;
    });
  }

  api.updater = {
    // Resolves with {id, version, currentVersion, notes, date} when a newer release exists, else null.
    check: function () {
      return api.invoke("plugin:updater|check", {});
    },
    download: function (update, onEvent) {
      return withProgress("download", update, onEvent);
    },
    install: function (update) {
      return api.invoke("plugin:updater|install", {id: idOf(update)});
    },
    downloadAndInstall: function (update, onEvent) {
      return withProgress("download_and_install", update, onEvent);
    }
  };
})();

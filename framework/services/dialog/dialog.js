// The dialog service: message boxes and file choosers, modal to the calling window.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  function call(command, args) {
    return api.invoke("plugin:dialog|" + command, args || {});
  }
  // message(text), message(text, title) or message(text, {title: ..., kind: ..., okLabel: ...})
  function messageBox(command) {
    return function (text, options) {
      var args = Object.assign({}, typeof options === "string" ? {title: options} : options, {message: text});
      return call(command, args);
    };
  }
  api.dialog = {
    message: messageBox("message"),
    ask: messageBox("ask"),
    confirm: messageBox("confirm"),
    open: function (options) {
      return call("open", options);
    },
    save: function (options) {
      return call("save", options);
    }
  };
})();

// The dialog service: message boxes and file choosers.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  var dialog = api.service("dialog", "ask confirm message open save");
  var call = function (command) {
    return function (text, options) {
      var args = Object.assign({}, typeof options === "string" ? {title: options} : options, {message: text});
      return api.invoke("plugin:dialog|" + command, args);
    };
  };
  dialog.ask = call("ask");
  dialog.confirm = call("confirm");
  dialog.message = call("message");
  api.dialog = dialog;
})();

// The shell service: programs started on the page's behalf.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  var shell = api.service("shell", "execute kill open spawn stdin_write");
  shell.open = function (path, program) {
    return api.invoke("plugin:shell|open", {path: path, with: program});
  };
  api.shell = shell;
})();

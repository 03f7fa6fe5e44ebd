// The process service: restarting the program.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  api.process = {
    // The program ends as on exit and starts again with its original arguments.
    restart: function () {
      return api.invoke("plugin:process|restart", {});
    }
  };
})();

// The opener service: addresses and files handed to the desktop's default programs.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  api.opener = {
    openUrl: function (url, program) {
      return api.invoke("plugin:opener|open_url", {url: url, with: program});
    },
    openPath: function (path, program) {
      return api.invoke("plugin:opener|open_path", {path: path, with: program});
    },
    revealItemInDir: function (path) {
      return api.invoke("plugin:opener|reveal_item_in_dir", {path: path});
    }
  };
})();

// A window made by the main page: what it may call is decided by its label.
(function () {
  "use strict";
  var as = new URLSearchParams(location.search).get("as");
  var selvarin = window.selvarin;
  outcome("title", selvarin.window.title({}), {child: as}).then(function () {
    return outcome("register", selvarin.invoke("plugin:global-shortcut|register", {shortcuts: ["Ctrl+K"]}), {child: as});
  }).then(function () {
    return outcome("inner_size", selvarin.window.innerSize({}), {child: as});
  });
})();

// Drives the menu, image and path services from the main window and reports every outcome to the
// serving origin as GET /report?<JSON>, which the test reads from the request log.
(function () {
  "use strict";
  var api = window.selvarin;
  // A 3 x 2 picture of opaque red pixels.
  var png = "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGP4z8DwH4YZkDkAm34L9XKwuTwAAAAASUVORK5CYII=";

  function report(entry) {
    return fetch("/report?" + encodeURIComponent(JSON.stringify(entry))).catch(function () {});
  }

  function step(name, promise) {
    return promise.then(function (value) {
      report({step: name, ok: true, value: value});
      return value;
    }, function (error) {
      report({step: name, ok: false, value: error.message});
      throw error;
    });
  }

  api.listen("selvarin://menu", function (event) {
    report({step: "picked", ok: true, value: event.payload.id});
  }).then(function () {
    return step("data_folder", api.path.resolveDirectory({directory: "appData"}));
  }).then(function () {
    return step("image", api.image.fromBytes({bytes: png}));
  }).then(function (rid) {
    return step("image_size", api.image.size({rid: rid}));
  }).then(function () {
    return api.menu.new({kind: "item", id: "e2e-ping", text: "&Ping", accelerator: "Ctrl+Shift+K"});
  }).then(function (item) {
    return api.menu.new({kind: "submenu", text: "&Tools", items: [item.rid]});
  }).then(function (tools) {
    return api.menu.new({kind: "menu", items: [tools.rid]});
  }).then(function (bar) {
    return step("menu_ready", api.menu.setAsWindowMenu({rid: bar.rid}));
  }).catch(function () {});
})();

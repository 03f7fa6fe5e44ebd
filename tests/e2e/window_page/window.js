// Drives the window and webview services from the main window, one step after another.
(function () {
  "use strict";
  var win = window.selvarin.window;

  function same(a, b) {
    return JSON.stringify(a) === JSON.stringify(b);
  }

  // Asks `query` until it answers `expected`; the desktop carries some changes out later.
  function until(query, expected) {
    var deadline = Date.now() + 20000;
    return new Promise(function (resolve, reject) {
      (function poll() {
        win[query]({}).then(function (value) {
          if (same(value, expected)) {
            resolve(value);
          } else if (Date.now() > deadline) {
            reject(new Error(query + " stayed " + JSON.stringify(value)));
          } else {
            setTimeout(poll, 50);
          }
        }, reject);
      })();
    });
  }

  function steps() {
    return outcome("shown_by_hand_over", until("isVisible", true))
      .then(function () { return outcome("set_title", win.setTitle({title: "Window test"})); })
      .then(function () { return outcome("title", win.title({})); })
      .then(function () { return outcome("set_size_large", win.setSize({size: {width: 1000, height: 1000}})); })
      .then(function () { return outcome("set_size_small", win.setSize({size: {width: 100, height: 100}})); })
      .then(function () { return outcome("inner_size", win.innerSize({})); })
      .then(function () { return outcome("hide", win.hide({})); })
      .then(function () { return outcome("hidden", until("isVisible", false)); })
      .then(function () { return outcome("show", win.show({})); })
      .then(function () { return outcome("shown", until("isVisible", true)); })
      .then(function () { return outcome("minimize", win.minimize({})); })
      .then(function () { return outcome("minimized", until("isMinimized", true)); })
      .then(function () { return outcome("unminimize", win.unminimize({})); })
      .then(function () { return outcome("unminimized", until("isMinimized", false)); })
      .then(function () { return outcome("set_position", win.setPosition({position: {x: 100, y: 80}})); })
      .then(function () { return outcome("outer_position", win.outerPosition({})); })
      .then(function () { return outcome("set_always_on_top", win.setAlwaysOnTop({value: true})); })
      .then(function () { return outcome("is_always_on_top", win.isAlwaysOnTop({})); })
      .then(function () { return outcome("maximize", win.maximize({})); })
      .then(function () { return outcome("maximized_size", win.innerSize({})); })
      .then(function () { return outcome("unmaximize", win.unmaximize({})); })
      .then(function () {
        return outcome("create_child", win.create({options: {label: "child-window-1", url: "child.html?as=child-window-1", title: "Child", width: 300, height: 200}}));
      })
      .then(function () {
        return outcome("create_popup", window.selvarin.webview.createWebviewWindow({options: {label: "popup", url: "child.html?as=popup", width: 300, height: 200}}));
      })
      .then(function () { return outcome("create_taken", win.create({options: {label: "child-window-1"}})); })
      .then(function () { return outcome("print", window.selvarin.webview.print({})); })
      .then(function () { report({done: true}); });
  }

  window.selvarin.invoke("set_complete", {task: "frontend"}).then(steps, steps);
})();

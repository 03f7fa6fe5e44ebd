// Stands in for the remote application: calls the shell and a few services, shows the replies and
// the deep links it is sent. Every outcome is also reported to the serving origin as
// GET /report?<JSON>, so that a test can read it from the server's request log.
(function () {
  "use strict";

  function report(entry) {
    fetch("/report?" + encodeURIComponent(JSON.stringify(entry))).catch(function () {});
  }

  function row(name, ok, value) {
    var tr = document.createElement("tr");
    var label = document.createElement("td");
    var result = document.createElement("td");
    label.textContent = name;
    result.textContent = JSON.stringify(value);
    result.className = ok ? "ok" : "refused";
    tr.appendChild(label);
    tr.appendChild(result);
    document.getElementById("calls").appendChild(tr);
    report({call: name, ok: ok, value: value});
  }

  function call(name, args) {
    return window.selvarin.invoke(name, args).then(function (value) {
      row(name, true, value);
      return value;
    }, function (error) {
      row(name, false, error.message);
    });
  }

  function showDeepLink(event) {
    var li = document.createElement("li");
    li.textContent = event.payload;
    document.getElementById("links").appendChild(li);
    report({event: "app:deep-link-received", payload: event.payload});
  }

  function start() {
    if (!window.selvarin) {
      document.getElementById("greeting").textContent = "No command API on this page.";
      report({error: "no command API"});
      return;
    }
    call("greet", {name: "demo"}).then(function (text) {
      document.getElementById("greeting").textContent = text;
    });
    call("set_complete", {task: "frontend"});
    call("plugin:app|name", {});
    call("plugin:app|version", {});
    call("plugin:app|default_window_icon", {});
    call("plugin:tray|new", {});
    window.selvarin.listen("app:deep-link-received", showDeepLink).then(function () {
      report({listening: "app:deep-link-received"});
    }, function (error) {
      report({listening: "app:deep-link-received", error: error.message});
    });
  }

  start();
})();

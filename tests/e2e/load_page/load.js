// 20,000 calls through the bridge, a hundred at a time: greet, an application query and a refused
// command in turn. Each reply is checked against what it must be, and the bridge's reply events are
// counted by call id so that a reply given twice shows; progress goes to the serving origin as
// GET /report?<JSON> every 5,000 calls, so that the test can sample the program's memory.
(function () {
  "use strict";
  var total = 20000;
  var batch = 100;
  var every = 5000;
  var calls = [
    {cmd: "greet", args: {name: "load"}, ok: true, value: "Hello load, from C++!"},
    {cmd: "plugin:app|version", args: {}, ok: true, value: "0.3.1"},
    {cmd: "plugin:app|default_window_icon", args: {}, ok: false,
     value: "Command plugin:app|default_window_icon not allowed by ACL"}
  ];
  var answered = 0;
  var wrong = [];
  var replied = Object.create(null);
  var replies = 0;
  var doubled = 0;

  document.addEventListener("selvarin-ipc-reply", function (event) {
    var id = JSON.parse(event.detail).id;
    replies += 1;
    if (replied[id]) {
      doubled += 1;
    }
    replied[id] = true;
  });

  function report(entry) {
    return fetch("/report?" + encodeURIComponent(JSON.stringify(entry))).catch(function () {});
  }

  function settle(call, ok, value) {
    answered += 1;
    if (ok !== call.ok || value !== call.value) {
      wrong.push({cmd: call.cmd, ok: ok, value: value});
    }
  }

  function one(i) {
    var call = calls[i % calls.length];
    return window.selvarin.invoke(call.cmd, call.args).then(function (value) {
      settle(call, true, value);
    }, function (error) {
      settle(call, false, error && error.message);
    });
  }

  async function run() {
    if (!window.selvarin) {
      await report({error: "no command API"});
      return;
    }
    for (var start = 0; start < total; start += batch) {
      var pending = [];
      for (var i = start; i < start + batch; i += 1) {
        pending.push(one(i));
      }
      await Promise.all(pending);
      if ((start + batch) % every === 0) {
        document.getElementById("progress").textContent = (start + batch) + " calls";
        await report({calls: start + batch, answered: answered, replies: replies, doubled: doubled, wrong: wrong.length,
                      first_wrong: wrong[0] || null});
      }
    }
  }

  run();
})();

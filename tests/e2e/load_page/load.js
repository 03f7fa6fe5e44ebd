// 20,000 calls through the bridge, a hundred at a time: greet, an application query and a refused
// command in turn. Each reply is checked against what it must be; a reply given twice, or to a call
// that is not waiting, the bridge reports as an uncaught error, and the page counts those, of which
// it must have none. Progress goes to the serving origin as GET /report?<JSON> every 5,000 calls, so
// that the test can sample the program's memory.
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
  // The engine hides the text of an error raised by the bridge's own script ("Script error."), so
  // every uncaught error counts.
  var errors = 0;

  window.addEventListener("error", function () {
    errors += 1;
  });

  // The count is only worth something if the bridge reports: one reply for a call never made must show.
  async function unmatchedRepliesShow() {
    window.__selvarin_ipc_receive({kind: "reply", id: -1, ok: true, value: null});
    await new Promise(function (resolve) {
      setTimeout(resolve, 0);
    });
    var shown = errors === 1;
    errors = 0;
    return shown;
  }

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
    if (!(await unmatchedRepliesShow())) {
      await report({error: "a reply to no call was not reported"});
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
        await report({calls: start + batch, answered: answered, errors: errors, wrong: wrong.length,
                      first_wrong: wrong[0] || null});
      }
    }
  }

  run();
})();

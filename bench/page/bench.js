// The page every program under measurement loads. Once it has loaded and is on screen (for the
// program: after the hand-over from the splash window) it tells the serving origin (GET /loaded);
// then, after memory has been sampled, it times page-to-native-to-page round trips through whichever
// channel the window offers, the program's command bridge ("greet") or the bare window's "bare"
// message handler, and reports them as GET /report?<JSON>. The engine's clock may tick in whole
// milliseconds, so each sample is the mean of a batch of calls made one after the other.
(function () {
  "use strict";
  var warmUp = 500;
  var batch = 50;
  var batches = 200;
  var waiting = {};
  var next = 1;

  function report(entry) {
    return fetch("/report?" + encodeURIComponent(JSON.stringify(entry))).catch(function () {});
  }

  window.__bareReply = function (id) {
    var resolve = waiting[id];
    delete waiting[id];
    if (resolve) resolve();
  };

  function channel() {
    if (window.selvarin) {
      return function () { return window.selvarin.invoke("greet", {name: "bench"}); };
    }
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.bare) {
      return function () {
        return new Promise(function (resolve) {
          var id = next;
          next += 1;
          waiting[id] = resolve;
          handlers.bare.postMessage(JSON.stringify({id: id, cmd: "greet", payload: {name: "bench"}}));
        });
      };
    }
    return null;
  }

  function percentile(sorted, p) {
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
  }

  async function roundTrips() {
    var call = channel();
    if (!call) return;
    for (var i = 0; i < warmUp; i += 1) await call();
    var samples = [];
    for (var b = 0; b < batches; b += 1) {
      var start = performance.now();
      for (i = 0; i < batch; i += 1) await call();
      samples.push((performance.now() - start) * 1000 / batch);
    }
    samples.sort(function (x, y) { return x - y; });
    document.getElementById("state").textContent = "measured";
    await report({roundtrip: {calls: batch * batches, batch: batch, median_us: percentile(samples, 0.5),
                              p99_us: percentile(samples, 0.99)}});
  }

  // The program's main window stays hidden until its page says it is ready.
  function shown() {
    return window.selvarin ? window.selvarin.invoke("set_complete", {task: "frontend"}) : Promise.resolve();
  }

  window.addEventListener("load", function () {
    shown().then(function () {
      document.getElementById("state").textContent = "loaded";
      return fetch("/loaded");
    }).catch(function (e) {
      report({error: String(e && e.message)});
    }).then(function () {
      setTimeout(roundTrips, 1500);  // after the memory sample
    });
  });
})();

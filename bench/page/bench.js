// The page every program under measurement loads. Once it has loaded and is on screen (for the
// program: after the hand-over from the splash window) it tells the serving origin (GET /loaded);
// then, after memory has been sampled, it times page-to-native-to-page round trips through whichever
// channel the window offers, the program's command bridge ("greet") or the bare window's "bare"
// message handler; then round trips of long names (the bare window's "bareReply" handler answering
// through the engine's reply) and emits to many listeners of the page; and reports them all as
// GET /report?<JSON>. The engine's clock may tick in whole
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

  // Median and p99 of `batches` batches of `size` runs of `once` one after the other, in µs a run.
  async function timed(once, warm, size, batches) {
    for (var i = 0; i < warm; i += 1) await once();
    var samples = [];
    for (var b = 0; b < batches; b += 1) {
      var start = performance.now();
      for (i = 0; i < size; i += 1) await once();
      samples.push((performance.now() - start) * 1000 / size);
    }
    samples.sort(function (x, y) { return x - y; });
    return {calls: size * batches, batch: size, median_us: percentile(samples, 0.5), p99_us: percentile(samples, 0.99)};
  }

  // The round trip with the engine's reply to a script message, as the program's bridge has it.
  function bareCall(text) {
    return window.webkit.messageHandlers.bareReply.postMessage(text);
  }

  function greeter() {
    if (window.selvarin) {
      return function (name) { return window.selvarin.invoke("greet", {name: name}); };
    }
    return function (name) { return bareCall(JSON.stringify({cmd: "greet", payload: {name: name}})); };
  }

  // Every listener of the page calls the emitter of the moment, which counts them.
  var onBench = function () {};
  function benchListener(e) { onBench(e); }
  var listeners = [];

  async function listenUpTo(count) {
    while (listeners.length < count) {
      var more = [];
      for (var i = listeners.length; i < count && more.length < 500; i += 1) {
        more.push(window.selvarin ? window.selvarin.listen("bench", benchListener) : benchListener);
      }
      listeners = listeners.concat(await Promise.all(more));
    }
  }

  // An emit to `count` listeners of this page that settles once every one has run. The bare window
  // fans out in a page-local loop once its round trip is back.
  async function emitter(count) {
    await listenUpTo(count);
    var heard = 0;
    var allHeard = null;
    onBench = function () {
      heard += 1;
      if (heard === count) allHeard();
    };
    var emit;
    if (window.selvarin) {
      emit = function () { return window.selvarin.emit("bench", {n: count}); };
    } else {
      emit = function () {
        return bareCall(JSON.stringify({cmd: "emit", payload: {n: count}})).then(function () {
          for (var i = 0; i < count; i += 1) listeners[i]({event: "bench", id: i + 1, payload: {n: count}});
        });
      };
    }
    var replies = [];
    return {
      once: function () {
        heard = 0;
        var done = new Promise(function (resolve) { allHeard = resolve; });
        replies.push(emit());
        return done;
      },
      replies: function () { return Promise.all(replies); }
    };
  }

  async function rows() {
    var out = {};
    var greet = greeter();
    var sizes = [["1 KB", 1024, 50, 40], ["100 KB", 102400, 10, 20], ["1 MB", 1048576, 5, 10]];
    for (var s = 0; s < sizes.length; s += 1) {
      var name = "x".repeat(sizes[s][1]);
      out["round trip, " + sizes[s][0] + " name"] = await timed(function () { return greet(name); }, 5,
                                                                       sizes[s][2], sizes[s][3]);
    }
    var counts = [[1, 50, 40], [1000, 10, 20], [8000, 5, 10]];
    for (var c = 0; c < counts.length; c += 1) {
      var count = counts[c][0];
      var e = await emitter(count);
      out["emit to " + count.toLocaleString("en-US") + (count === 1 ? " listener" : " listeners") +
          " of the page, until all ran"] =
        await timed(e.once, 5, counts[c][1], counts[c][2]);
      await e.replies();
    }
    return out;
  }

  async function roundTrips() {
    var call = channel();
    if (!call) return;
    var roundtrip = await timed(call, warmUp, batch, batches);
    var more = await rows();
    document.getElementById("state").textContent = "measured";
    await report({roundtrip: roundtrip, rows: more});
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

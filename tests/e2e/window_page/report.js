// Reports an outcome to the serving origin as GET /report?<JSON>; the test reads the request log.
function report(entry) {
  return fetch("/report?" + encodeURIComponent(JSON.stringify(entry))).catch(function () {});
}

// Reports how a call ended, under `step`, and passes its value on.
function outcome(step, promise, extra) {
  return promise.then(function (value) {
    report(Object.assign({step: step, ok: true, value: value}, extra || {}));
    return value;
  }, function (error) {
    report(Object.assign({step: step, ok: false, value: error.message}, extra || {}));
    return null;
  });
}

// The page end of the message channel. Runs first, at document start, in the top frame only and in a
// script world of its own: the channel and the run key are out of reach of page scripts and of every
// other frame. The page's world hands each call over as a "selvarin-ipc-call" event on the document,
// whose detail is the call's JSON text; taking the call cancels the event, so the page knows it went
// out. The program's answer comes to the page's world from the web process, as events do; a call
// this script cannot carry it refuses with a "selvarin-ipc-reply" event carrying the reply's JSON text.
(function () {
  "use strict";
  var key = "__SELVARIN_IPC_KEY__";
  // Given to this world by the program's module in the web process: post(id, text).
  var post = window.selvarinPost;
  if (typeof post !== "function") {
    return;
  }
  var maxLength = 16777216;
  var callPattern = /^\{"id":([0-9]{1,15}),"cmd":/;

  function refuse(id, reason) {
    var text = JSON.stringify({kind: "reply", id: Number(id), ok: false, value: reason});
    document.dispatchEvent(new CustomEvent("selvarin-ipc-reply", {detail: text}));
  }

  document.addEventListener("selvarin-ipc-call", function (event) {
    var text = event.detail;
    var call = typeof text === "string" ? callPattern.exec(text) : null;
    if (!call) {
      return;
    }
    var id = call[1];
    event.preventDefault();
    if (text.length > maxLength) {
      refuse(id, "the message exceeds " + maxLength + " bytes");
      return;
    }
    // The key goes first, so that the program can refuse a forged message after its first bytes.
    post(id, "{\"key\":\"" + key + "\"," + text.substring(1));
  });
})();

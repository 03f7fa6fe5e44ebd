// The page end of the message channel. Runs first, at document start, in the top frame only and in a
// script world of its own: the channel and the run key are out of reach of page scripts and of every
// other frame. The page's world hands each call over as a "selvarin-ipc-call" event on the document,
// whose detail is the call's JSON text; taking the call cancels the event, so the page knows it went
// out. Its answer comes back as a "selvarin-ipc-reply" event carrying the reply's JSON text.
(function () {
  "use strict";
  var key = "__SELVARIN_IPC_KEY__";
  // Given to this world by the program's module in the web process: post(text, resolve, reject).
  var post = window.selvarinPost;
  if (typeof post !== "function") {
    return;
  }
  var channel = {
    postMessage: function (text) {
      return new Promise(function (resolve, reject) {
        post(text, resolve, reject);
      });
    }
  };
  var maxLength = 16777216;
  var callPattern = /^\{"id":([0-9]{1,15}),"cmd":/;
  var pending = Object.create(null);

  function answer(id, text) {
    delete pending[id];
    document.dispatchEvent(new CustomEvent("selvarin-ipc-reply", {detail: text}));
  }

  function refuse(id, reason) {
    answer(id, JSON.stringify({kind: "reply", id: Number(id), ok: false, value: reason}));
  }

  function reason(error) {
    return typeof error === "string" ? error : "" + (error && error.message);
  }

  document.addEventListener("selvarin-ipc-call", function (event) {
    var text = event.detail;
    var call = typeof text === "string" ? callPattern.exec(text) : null;
    if (!call || pending[call[1]]) {
      return;
    }
    var id = call[1];
    event.preventDefault();
    pending[id] = true;
    if (text.length > maxLength) {
      refuse(id, "the message exceeds " + maxLength + " bytes");
      return;
    }
    // The key goes first, so that the program can refuse a forged message after its first bytes.
    channel.postMessage("{\"key\":\"" + key + "\"," + text.substring(1)).then(function (reply) {
      answer(id, reply);
    }, function (error) {
      refuse(id, reason(error));
    });
  });
})();

// The page's side of the command bridge: window.__selvarin_ipc, on which the command API and the
// service scripts are built. Runs at document start in the top frame, before any page script, and
// takes everything it uses to send a call then, so later changes to built-ins cannot see a call go
// out. Calls cross to the bridge script's own world as "selvarin-ipc-call" events; replies and events
// from the program arrive through __selvarin_ipc_receive, and the bridge script's own refusals as
// "selvarin-ipc-reply" events.
// A call the bridge cannot carry is refused here, with a reason, and never sent.
(function () {
  "use strict";
  var doc = document;
  var dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  var addListener = Function.prototype.call.bind(EventTarget.prototype.addEventListener);
  var CallEvent = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var indexOf = Function.prototype.call.bind(String.prototype.indexOf);
  var charCodeAt = Function.prototype.call.bind(String.prototype.charCodeAt);
  var test = Function.prototype.call.bind(RegExp.prototype.test);
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var createObject = Object.create;
  var isView = ArrayBuffer.isView;
  var PromiseType = Promise;
  var ErrorType = Error;
  var ArrayBufferType = ArrayBuffer;
  var Bytes = Uint8Array;
  var fromCharCodes = Function.prototype.apply.bind(String.fromCharCode, null);
  var toBase64 = btoa;
  // What the program reads at most, less the run key that the bridge script puts in front.
  var maxBytes = 16777216 - 48;
  // JSON text escapes a lone surrogate as \udXXX; one preceded by an escaped backslash is plain text.
  var loneSurrogate = /(^|[^\\])(\\\\)*\\ud[89a-f][0-9a-f]{2}/;
  var push = Function.prototype.call.bind(Array.prototype.push);
  var splice = Function.prototype.call.bind(Array.prototype.splice);
  var slice = Function.prototype.call.bind(Array.prototype.slice);
  var arrayIndexOf = Function.prototype.call.bind(Array.prototype.indexOf);
  var queueTask = setTimeout;
  var toText = String;
  // A listener that throws is the page's own fault: it is reported as any uncaught error is, and
  // the listeners after it still run.
  var report = typeof reportError === "function" ? Function.prototype.call.bind(reportError, window) : function (error) {
    queueTask(function () {
      throw error;
    }, 0);
  };
  var pending = createObject(null);
  // Each event's listeners in the order they were added, and each listener by its id.
  var listeners = createObject(null);
  var handlers = createObject(null);
  var nextCall = 1;
  var nextHandler = 1;

  // The text of one character a byte that btoa takes is made a run of bytes at a time: a call takes
  // only so many arguments, and a character at a time costs a step for each byte.
  var bytesARun = 8192;

  function base64(data) {
    var bytes = data instanceof ArrayBufferType ? new Bytes(data) : new Bytes(data.buffer, data.byteOffset, data.byteLength);
    var text = "";
    for (var i = 0; i < bytes.length; i += bytesARun) {
      var count = bytes.length - i < bytesARun ? bytes.length - i : bytesARun;
      text += fromCharCodes(new Bytes(bytes.buffer, bytes.byteOffset + i, count));
    }
    return toBase64(text);
  }

  function argumentsField(args) {
    if (args instanceof ArrayBufferType || isView(args)) {
      return "\"bytes\":" + stringify(base64(args));
    }
    var body = stringify(args === undefined ? {} : args);
    return "\"payload\":" + (typeof body === "string" ? body : "{}");
  }

  // Lone surrogates are escaped in the text, so each code unit of a pair counts two bytes.
  function utf8Bytes(text) {
    var bytes = 0;
    for (var i = 0; i < text.length; i += 1) {
      var unit = charCodeAt(text, i);
      bytes += unit < 0x80 ? 1 : unit < 0x800 || (unit >= 0xd800 && unit < 0xe000) ? 2 : 3;
    }
    return bytes;
  }

  function unsendable(text) {
    if (text.length > maxBytes || (text.length * 3 > maxBytes && utf8Bytes(text) > maxBytes)) {
      return "the call exceeds " + maxBytes + " bytes";
    }
    if (indexOf(text, "\\ud") >= 0 && test(loneSurrogate, text)) {
      return "the call holds a lone surrogate, which is not text";
    }
    return null;
  }

  function invoke(command, args) {
    var id = nextCall;
    nextCall += 1;
    var name = "" + command;
    return new PromiseType(function (resolve, reject) {
      var text;
      try {
        text = "{\"id\":" + id + ",\"cmd\":" + stringify(name) + "," + argumentsField(args) + "}";
      } catch (e) {
        reject(new ErrorType("the arguments cannot be sent: " + (e && e.message)));
        return;
      }
      var refusal = unsendable(text);
      if (refusal) {
        reject(new ErrorType(refusal));
        return;
      }
      pending[id] = {resolve: resolve, reject: reject};
      if (dispatch(doc, new CallEvent("selvarin-ipc-call", {detail: text, cancelable: true}))) {
        delete pending[id];
        reject(new ErrorType("the command bridge did not take the call"));
      }
    });
  }

  function refusal(value) {
    return new ErrorType(typeof value === "string" ? value : stringify(value));
  }

  // Each call is answered once, and only the document that made it sees the answer: a reply that
  // finds no call of this document waiting is a fault of the program, reported as uncaught errors are.
  function settle(message) {
    var call = pending[message.id];
    if (!call) {
      report(new ErrorType("a reply came for call " + message.id + ", which is not waiting for one"));
      return;
    }
    delete pending[message.id];
    if (message.ok) {
      call.resolve(message.value);
    } else {
      call.reject(refusal(message.value));
    }
  }

  // One message an event and page: it goes to the listeners of its name that the page holds when it
  // comes, in their order, each once; one that an earlier listener removes is not called.
  function deliver(message) {
    var name = message.event;
    var due = listeners[name];
    if (!due) {
      return;
    }
    due = slice(due);
    for (var i = 0; i < due.length; i += 1) {
      var listener = due[i];
      if (listener.handler) {
        try {
          listener.handler({event: name, id: listener.id, payload: message.payload});
        } catch (e) {
          report(e);
        }
      }
    }
  }

  function receive(message) {
    if (message.kind === "reply") {
      settle(message);
    } else if (message.kind === "event") {
      deliver(message);
    }
  }

  function addHandler(event, handler) {
    var id = nextHandler;
    nextHandler += 1;
    var name = toText(event);
    var listener = {id: id, event: name, handler: handler};
    handlers[id] = listener;
    if (listeners[name]) {
      push(listeners[name], listener);
    } else {
      listeners[name] = [listener];
    }
    return id;
  }

  function removeHandler(id) {
    var listener = handlers[id];
    if (!listener) {
      return;
    }
    delete handlers[id];
    listener.handler = null;
    var list = listeners[listener.event];
    splice(list, arrayIndexOf(list, listener), 1);
    if (!list.length) {
      delete listeners[listener.event];
    }
  }

  addListener(doc, "selvarin-ipc-reply", function (event) {
    var message;
    try {
      message = parse(event.detail);
    } catch (e) {
      return;
    }
    if (message) {
      receive(message);
    }
  });
  defineProperty(window, "__selvarin_ipc_receive", {value: receive});
  defineProperty(window, "__selvarin_ipc", {
    value: freeze({invoke: invoke, addHandler: addHandler, removeHandler: removeHandler})
  });
})();

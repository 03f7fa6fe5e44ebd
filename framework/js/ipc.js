// The page end of the command bridge. Runs first, at document start, in the top frame only.
// The run key lives in this closure alone: no function that escapes it holds the key in its own
// source text, no object the page can reach ever holds it, and everything used to send a call
// is taken before any page script runs, so later changes to built-ins cannot see a call go out.
(function () {
  "use strict";
  var key = "__SELVARIN_IPC_KEY__";
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.selvarin;
  if (!channel) {
    return;
  }
  var send = Function.prototype.bind.call(channel.postMessage, channel);
  var stringify = JSON.stringify;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var createObject = Object.create;
  var isView = ArrayBuffer.isView;
  var PromiseType = Promise;
  var ErrorType = Error;
  var ArrayBufferType = ArrayBuffer;
  var Bytes = Uint8Array;
  var fromCharCode = String.fromCharCode;
  var toBase64 = btoa;
  var pending = createObject(null);
  var handlers = createObject(null);
  var nextCall = 1;
  var nextHandler = 1;

  function base64(data) {
    var bytes = data instanceof ArrayBufferType ? new Bytes(data) : new Bytes(data.buffer, data.byteOffset, data.byteLength);
    var text = "";
    for (var i = 0; i < bytes.length; i += 1) {
      text += fromCharCode(bytes[i]);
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

  function post(id, command, args) {
    send("{\"id\":" + id + ",\"cmd\":" + stringify(command) + ",\"key\":\"" + key + "\"," + argumentsField(args) + "}");
  }

  function invoke(command, args) {
    var id = nextCall;
    nextCall += 1;
    var name = "" + command;
    return new PromiseType(function (resolve, reject) {
      pending[id] = {resolve: resolve, reject: reject};
      try {
        post(id, name, args);
      } catch (e) {
        delete pending[id];
        reject(e);
      }
    });
  }

  function refusal(value) {
    return new ErrorType(typeof value === "string" ? value : stringify(value));
  }

  function settle(message) {
    var call = pending[message.id];
    if (!call) {
      return;
    }
    delete pending[message.id];
    if (message.ok) {
      call.resolve(message.value);
    } else {
      call.reject(refusal(message.value));
    }
  }

  function deliver(message) {
    var handler = handlers[message.handler];
    if (handler) {
      handler({event: message.event, id: message.handler, payload: message.payload});
    }
  }

  function receive(message) {
    if (message.kind === "reply") {
      settle(message);
    } else if (message.kind === "event") {
      deliver(message);
    }
  }

  function addHandler(handler) {
    var id = nextHandler;
    nextHandler += 1;
    handlers[id] = handler;
    return id;
  }

  function removeHandler(id) {
    delete handlers[id];
  }

  defineProperty(window, "__selvarin_ipc_receive", {value: receive});
  defineProperty(window, "__selvarin_ipc", {
    value: freeze({invoke: invoke, addHandler: addHandler, removeHandler: removeHandler})
  });
})();

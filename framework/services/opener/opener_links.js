// The opener's handling of link clicks: a primary-button click that no handler cancelled, without
// Meta or Alt, on a link that opens in a new window or is clicked with Ctrl or Shift, for an http,
// https, mailto or tel address, leaves the page alone and goes to the desktop's default handler.
// It runs before the page scripts, so it reaches the bridge itself.
(function () {
  "use strict";
  var ipc = window.__selvarin_ipc;
  if (!ipc) {
    return;
  }
  var schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) {
      return;
    }
    var a = e.target && e.target.closest ? e.target.closest("a") : null;
    if (!a || !a.href || !(a.target === "_blank" || e.ctrlKey || e.shiftKey)) {
      return;
    }
    var url;
    try {
      url = new URL(a.href);
    } catch (_) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) {
      return;
    }
    e.preventDefault();
    ipc.invoke("plugin:opener|open_url", {url: url.href}).catch(function () {});
  });
})();

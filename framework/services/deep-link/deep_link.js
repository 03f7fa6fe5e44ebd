// The deep-link service: the link the program was opened with, and notice of new ones.
(function () {
  "use strict";
  var api = window.selvarin;
  if (!api) {
    return;
  }
  var deepLink = api.service("deep-link", "get_current is_registered register unregister");
  deepLink.onOpenUrl = function (handler) {
    return api.listen("deep-link://new-url", function (e) {
      handler(e.payload);
    });
  };
  api.deepLink = deepLink;
})();

#pragma once
// WebKit keeps the data folder, private browsing and the proxy in a context's website data manager,
// so windows share a context exactly when those three agree.
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "framework/app/app_context.hpp"
#include "framework/base/result.hpp"
#include "framework/base/url.hpp"

namespace fw::gtk {

struct ContextKey {
  std::string data_directory;
  bool incognito = false;
  std::string proxy;  // empty: the system's settings
  auto operator<=>(const ContextKey&) const = default;
};

class WebContexts {
 public:
  WebContexts() = default;
  WebContexts(const WebContexts&) = delete;
  WebContexts& operator=(const WebContexts&) = delete;
  ~WebContexts();

  // The context for this key, made on first use with the application protocol registered;
  // `runtime_directory` holds its web-process module when the data folder cannot.
  Result<WebKitWebContext*> get(const ContextKey& key, const AssetTable* assets, const std::string& runtime_directory);

 private:
  std::map<ContextKey, WebKitWebContext*> contexts_;
};

}  // namespace fw::gtk

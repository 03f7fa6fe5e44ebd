/*
 * Keeps one WebKit web context per ContextKey and serves the application's assets through the app
 * protocol scheme. The first get for a key writes the page bridge module and builds a website data
 * manager. That manager is ephemeral, or else rooted in the data directory, with an optional
 * proxy. The scheme is registered as secure and CORS-enabled before any load; later calls return
 * the cached context. A request on the scheme tries a list of candidate paths against the asset
 * table and fails with not-found when none is present.
 */
#include "framework/backend/gtk/web_contexts.hpp"

#include <array>
#include <string_view>

#include "framework/app/protocol.hpp"
#include "framework/backend/gtk/page_bridge_module.hpp"
#include "framework/base/panic.hpp"

namespace fw::gtk {
namespace {

// The paths tried for a request, in order; a folder or an unknown path ends in the start page.
std::vector<std::string> asset_candidates(std::string path) {
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  // Example: "/docs" gives "docs", "docs.html", "docs/index.html", "index.html"; "a/" gives "a/",
  // "a/index.html", "index.html"; "/" gives "index.html" twice.
  std::vector<std::string> out;
  if (!path.empty()) out.push_back(path);
  if (!path.empty() && path.back() != '/') out.push_back(path + ".html");
  out.push_back(path.empty() || path.back() == '/' ? path + "index.html" : path + "/index.html");
  out.push_back("index.html");
  return out;
}

// The type is guessed from the file name alone, with no content bytes; an unknown name yields
// "application/octet-stream".
std::string mime_type_for(std::string_view path) {
  gboolean uncertain = FALSE;
  std::string name(path);
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return out;
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

// With no asset table every request ends not-found; otherwise the first candidate the table holds
// is served.
void serve_app_protocol(WebKitURISchemeRequest* request, gpointer assets_ptr) {
  catch_at_edge([&] {
    const auto* assets = static_cast<const AssetTable*>(assets_ptr);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (assets) {
      for (const std::string& candidate : asset_candidates(path ? path : "")) {
        auto body = assets->find_asset(candidate);
        if (!body) continue;
        // g_bytes_new copies the body, and the stream takes its own reference, so both local
        // references are dropped right after finishing the request.
        GBytes* bytes = g_bytes_new(body->data(), body->size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body->size()),
                                         mime_type_for(candidate).c_str());
        g_object_unref(stream);
        g_bytes_unref(bytes);
        return;
      }
    }
    finish_not_found(request);
  });
}

// The caller owns the returned manager; a persistent one keeps its cache under
// "<data_directory>/cache".
Result<WebKitWebsiteDataManager*> make_data_manager(const ContextKey& key) {
  WebKitWebsiteDataManager* manager = nullptr;
  if (key.incognito) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string cache = key.data_directory + "/cache";
    manager = webkit_website_data_manager_new("base-data-directory", key.data_directory.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  }
  if (!manager) return error("cannot create the website data manager for " + key.data_directory);
  // An empty proxy leaves the system settings in place; otherwise the one proxy URL is used in
  // custom mode with no exclusion list.
  if (!key.proxy.empty()) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(key.proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  return manager;
}

}  // namespace

// Each cached context holds one reference taken when it was created, released here.
WebContexts::~WebContexts() {
  for (auto& [key, context] : contexts_) g_object_unref(context);
}

Result<WebKitWebContext*> WebContexts::get(const ContextKey& key, const AssetTable* assets,
                                           const std::string& runtime_directory) {
  // A cached key returns at once: the module is not rewritten and a new assets pointer is ignored.
  if (auto it = contexts_.find(key); it != contexts_.end()) return it->second;
  auto module_folder = page_bridge_module_folder(key.data_directory, runtime_directory);
  // On any failure before the emplace nothing is cached, so a later get for the same key tries
  // again.
  if (!module_folder) return module_folder.error();
  auto manager = make_data_manager(key);
  if (!manager) return manager.error();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(*manager);
  // The context keeps the manager, so this function's own reference is dropped.
  g_object_unref(*manager);
  if (!context) return error("cannot create a web context");
  // Set before the context's first web process starts, which loads it.
  webkit_web_context_set_web_extensions_directory(context, module_folder->c_str());
  // Registered before the context's first load, as WebKit requires.
  const std::string scheme(kAppProtocolScheme);
  // No destroy notify is passed, so the asset table must outlive the context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_app_protocol, const_cast<AssetTable*>(assets),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  contexts_.emplace(key, context);
  return context;
}

}  // namespace fw::gtk

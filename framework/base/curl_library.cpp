/*
 * Opens libcurl at run time with dlopen, fills a CurlLibrary table with its entry points looked up
 * by name, then calls curl_global_init. curl_library keeps the outcome, table or error, in a
 * function-local static, so every later call gets the same pointer or the same error and loading
 * is never tried again.
 */
#include "framework/base/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace fw {
namespace {

constexpr const char* kSoname = "libcurl.so.4";

// Casts what dlsym finds to the slot's function pointer type; false when the symbol is absent.
template <class F>
bool bind(void* handle, const char* symbol, F& slot) {
  slot = reinterpret_cast<F>(dlsym(handle, symbol));
  return slot != nullptr;
}

Result<const CurlLibrary*> load() {
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return error(std::string("cannot load ") + kSoname + ": " + (why ? why : "unknown error"));
  }
  // Kept for the life of the process: handles and their callbacks may outlive any one user.
  static CurlLibrary lib{};
  CURLcode (*global_init)(long) = nullptr;
  // The && chain stops at the first missing symbol, leaving later slots empty, and the table is
  // returned only when every one is bound.
  const bool bound = bind(handle, "curl_global_init", global_init) && bind(handle, "curl_easy_init", lib.easy_init) &&
                     bind(handle, "curl_easy_setopt", lib.easy_setopt) &&
                     bind(handle, "curl_easy_perform", lib.easy_perform) &&
                     bind(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
                     bind(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
                     bind(handle, "curl_easy_strerror", lib.easy_strerror) &&
                     bind(handle, "curl_slist_append", lib.slist_append) &&
                     bind(handle, "curl_slist_free_all", lib.slist_free_all);
  if (!bound) return error(std::string(kSoname) + " lacks a function this program calls");
  // Runs only once all symbols are bound, so easy_strerror is ready to word a failure.
  if (CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return error(std::string("libcurl cannot start: ") + lib.easy_strerror(rc));
  return &lib;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  // A function-local static is initialised once even when threads race to the first request.
  static const Result<const CurlLibrary*> loaded = load();
  return loaded;
}

}  // namespace fw

#pragma once
// libcurl, loaded when the first request goes out instead of before main(): its library tree costs
// start-up time and memory, and most runs never send anything. The one HTTP client of the program
// (crash reports and updates) calls it through this table.
#include <curl/curl.h>

#include "framework/base/result.hpp"

namespace fw {

struct CurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// Loads and initialises libcurl once, on first use from any thread; the same answer afterwards.
Result<const CurlLibrary*> curl_library();

}  // namespace fw

// libcurl, loaded with dlopen at the first request so that start-up never pays for it: the handful
// of curl functions the client uses, resolved once per process. Load() is thread-safe; the table it
// returns is immutable and lives until the process exits.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <string>

namespace vantle::httpclient {

struct CurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
};

struct CurlLoadResult {
  const CurlLibrary* library = nullptr;  // set on success
  std::string error;                     // why libcurl could not be used
};

// Loads libcurl.so.4 and runs curl_global_init, once per process; later calls return the first
// outcome.
const CurlLoadResult& LoadCurl();

}  // namespace vantle::httpclient

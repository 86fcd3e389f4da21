/*
 * Opens libcurl at run time and fills a table of function pointers from it. Load goes through
 * fixed stages: open, resolve every symbol, check version and TLS support, then initialise; the
 * first stage that fails leaves its reason in `error` and `library` null. LoadCurl keeps that one
 * result for the process.
 */
#include "internal/httpclient/curl_library.h"

#include <dlfcn.h>

namespace vantle::httpclient {
namespace {

// The oldest libcurl with every option the client sets (CURLOPT_PROTOCOLS_STR came in 7.85.0).
constexpr unsigned kMinimumVersion = 0x075500;

// The slot's own type gives the cast its target, so a slot must be declared with the exact
// signature of the function. Only the first missing name is recorded, and resolving goes on after
// it.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn*& slot, std::string& error) {
  slot = reinterpret_cast<Fn*>(dlsym(handle, name));
  if (slot == nullptr && error.empty()) error = std::string("libcurl.so.4 lacks ") + name;
  return slot != nullptr;
}

CurlLoadResult Load() {
  CurlLoadResult result;
  // Never closed: the client's thread and connections use it until the process exits.
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, which must not reach the string concatenation.
    const char* why = dlerror();
    result.error = std::string("cannot load libcurl.so.4: ") + (why ? why : "unknown error");
    return result;
  }
  // Static, because the result points to it after Load has returned.
  static CurlLibrary lib;
  std::string& error = result.error;
  // These two are needed only while loading, so they stay out of the table.
  CURLcode (*global_init)(long) = nullptr;
  curl_version_info_data* (*version_info)(CURLversion) = nullptr;
  Resolve(handle, "curl_global_init", global_init, error);
  Resolve(handle, "curl_version_info", version_info, error);
  Resolve(handle, "curl_easy_init", lib.easy_init, error);
  Resolve(handle, "curl_easy_setopt", lib.easy_setopt, error);
  Resolve(handle, "curl_easy_getinfo", lib.easy_getinfo, error);
  Resolve(handle, "curl_easy_cleanup", lib.easy_cleanup, error);
  Resolve(handle, "curl_easy_strerror", lib.easy_strerror, error);
  Resolve(handle, "curl_slist_append", lib.slist_append, error);
  Resolve(handle, "curl_slist_free_all", lib.slist_free_all, error);
  Resolve(handle, "curl_multi_init", lib.multi_init, error);
  Resolve(handle, "curl_multi_setopt", lib.multi_setopt, error);
  Resolve(handle, "curl_multi_add_handle", lib.multi_add_handle, error);
  Resolve(handle, "curl_multi_remove_handle", lib.multi_remove_handle, error);
  Resolve(handle, "curl_multi_perform", lib.multi_perform, error);
  Resolve(handle, "curl_multi_poll", lib.multi_poll, error);
  Resolve(handle, "curl_multi_wakeup", lib.multi_wakeup, error);
  Resolve(handle, "curl_multi_info_read", lib.multi_info_read, error);
  Resolve(handle, "curl_multi_cleanup", lib.multi_cleanup, error);
  // No resolved function is called before this point, since any of the pointers could be null.
  if (!error.empty()) return result;

  const curl_version_info_data* info = version_info(CURLVERSION_NOW);
  // version_num holds one byte each for major, minor and patch: 0x075500 is 7, 0x55 = 85 and 0, so
  // 7.85.0.
  if (info->version_num < kMinimumVersion) {
    error = std::string("libcurl ") + info->version + " is too old: 7.85.0 or later is needed";
    return result;
  }
  if ((info->features & CURL_VERSION_SSL) == 0) {
    error = "libcurl.so.4 was built without TLS support";
    return result;
  }
  if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    error = std::string("curl_global_init failed: ") + lib.easy_strerror(code);
    return result;
  }
  // Set last: a non-null library means that every check and the initialisation succeeded.
  result.library = &lib;
  return result;
}

}  // namespace

const CurlLoadResult& LoadCurl() {
  static const CurlLoadResult result = Load();
  return result;
}

}  // namespace vantle::httpclient

#include "internal/httpclient/curl_global.h"

#include <curl/curl.h>

namespace vantle::httpclient {
namespace {

std::string Init() {
  if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return std::string("curl_global_init failed: ") + curl_easy_strerror(code);
  }
  return "";
}

}  // namespace

const std::string& InitCurl() {
  static const std::string error = Init();
  return error;
}

}  // namespace vantle::httpclient

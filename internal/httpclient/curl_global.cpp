/*
 * Wraps curl_global_init in a function-local static, so threads that arrive together wait for a
 * single Init and share its status, success or failure.
 */
#include "internal/httpclient/curl_global.h"

#include <curl/curl.h>

#include <string>

namespace vantle::httpclient {
namespace {

absl::Status Init() {
  if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return absl::InternalError(std::string("curl_global_init failed: ") + curl_easy_strerror(code));
  }
  return absl::OkStatus();
}

}  // namespace

const absl::Status& InitCurl() {
  static const absl::Status status = Init();
  return status;
}

}  // namespace vantle::httpclient

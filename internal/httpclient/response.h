// The final answer to a request: status, protocol and the whole body. A plain value.
#pragma once

#include <string>

namespace vantle::httpclient {

struct Response {
  long status = 0;
  std::string protocol;  // "HTTP/1.1", "HTTP/2.0"
  std::string body;      // decoded when gzip-encoded; ends where a failed read stopped
};

}  // namespace vantle::httpclient

// The final answer to a request: status, protocol and the body, whole or an excerpt of it (see
// BodyLimits). A plain value.
#pragma once

#include <cstddef>
#include <string>

namespace vantle::httpclient {

struct Response {
  long status = 0;
  std::string protocol;  // "HTTP/1.1", "HTTP/2.0"
  std::string body;      // decoded when gzip-encoded; ends where a failed read stopped
  // The bytes received after an excerpt's end (BodyLimits::excerpt_bytes), counted, not held.
  size_t body_left_out = 0;
  // An excerpt's answer was not read to its end: it reached BodyLimits::max_bytes first.
  bool body_unread_past_ceiling = false;
};

}  // namespace vantle::httpclient

// An HTTP request as the client sends it: a URL, header fields, how much of the answer's body the
// client may hold, the caller's cancellation signal and the logger that the client's lines about it
// go to. Plain values: a request may be copied and read from any thread.
#pragma once

#include <absl/status/status.h>
#include <absl/status/statusor.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cancel/signal.h"
#include "internal/logging/logger.h"
#include "internal/url/url.h"

namespace vantle::httpclient {

struct Header {
  std::string name, value;
};

// How much of an answer's body the client holds. The bytes counted are the body's as it is
// decoded, gzip undone, so a small compressed answer that inflates without end stops at the
// ceiling too.
struct BodyLimits {
  // Past this many bytes of the body the exchange fails (OutOfRange) and its connection is
  // dropped. Well above any real answer, well below what would hurt the machine.
  size_t max_bytes = size_t{64} << 20;
  // Only an answer with this status is held whole. Of any other the first `excerpt_bytes` are kept
  // and the rest is counted but not held (Response::body_left_out), since such a body only ever
  // goes into a message.
  long whole_status = 200;
  size_t excerpt_bytes = size_t{64} << 10;
};

struct Request {
  url::Url url;
  std::vector<Header> headers;
  BodyLimits body_limits;
  cancel::SignalPtr cancel;  // may be null: never cancelled
  // Where the client tells at DEBUG what it does for this request; none: no lines.
  std::optional<logging::Logger> log;
};

// Builds a GET request bound to the cancellation signal; fails only when the URL does not parse,
// with url::Parse's status (`parse "URL": cause`). Every URL that parses builds, whatever its
// scheme: sending judges the scheme.
absl::StatusOr<Request> NewGetRequest(std::string_view raw_url, cancel::SignalPtr cancel);

// Whether `headers` may be sent: InvalidArgument for a name that is not an HTTP token, or a value
// with a control character other than tab, its message the cause. The cause names the header,
// never its value.
absl::Status ValidateHeaders(const std::vector<Header>& headers);

}  // namespace vantle::httpclient

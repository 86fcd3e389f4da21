// An HTTP request as the client sends it: a URL, header fields, the caller's cancellation signal
// and the logger that the client's lines about it go to. Plain values: a request may be copied and
// read from any thread.
#pragma once

#include <absl/status/status.h>
#include <absl/status/statusor.h>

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

struct Request {
  url::Url url;
  std::vector<Header> headers;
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

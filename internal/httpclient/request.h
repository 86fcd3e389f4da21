// An HTTP request as the client sends it: a URL, header fields, the caller's cancellation signal
// and the logger that the client's lines about it go to. Plain values: a request may be copied and
// read from any thread.
#pragma once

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

struct RequestResult {
  std::optional<Request> request;
  std::string error;  // `parse "URL": cause` when the URL does not parse
};

// Builds a GET request bound to the cancellation signal; fails only when the URL does not parse.
// Every URL that parses builds, whatever its scheme: sending judges the scheme.
RequestResult NewGetRequest(std::string_view raw_url, cancel::SignalPtr cancel);

// Why `headers` may not be sent, or "" when they may: a name that is not an HTTP token, or a value
// with a control character other than tab. The cause names the header, never its value.
std::string InvalidHeaderCause(const std::vector<Header>& headers);

}  // namespace vantle::httpclient

// HTTP/1.1 messages as the loopback test servers see and write them: a received request (method,
// target, headers in order, body), reading one from a stream, and writing a response head.
// Values and free functions: no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/stream.h"

namespace vantle::testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;
  HeaderList headers;  // in the order received, names as sent
  std::string body;

  // The value of the first header called `name` (in any letter case).
  std::optional<std::string> Header(std::string_view name) const;
  // How many headers are called `name` (in any letter case).
  size_t HeaderCount(std::string_view name) const;
  // The target's path, without the query.
  std::string Path() const;
  // The target's query, without "?" ("" when there is none).
  std::string Query() const;
};

enum class ReadOutcome {
  kRequest,    // a whole request was read
  kClosed,     // the peer closed (or the read failed) before a request began
  kMalformed,  // bytes that are no HTTP request (a TLS handshake, for instance)
};

// Reads one request head and its Content-Length body. `buffer` holds bytes read past the previous
// request and keeps those read past this one.
ReadOutcome ReadRequest(Stream& stream, std::string& buffer, HttpRequest& request);

// "HTTP/1.1 <status> <reason>\r\n", the headers, and the blank line.
std::string ResponseHead(int status, const HeaderList& headers);

}  // namespace vantle::testsupport

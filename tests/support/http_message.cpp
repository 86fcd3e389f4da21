/*
 * Reads HTTP/1.1 requests from a stream and formats response heads. ReadRequest gathers bytes in
 * the caller's buffer up to the blank line, has ParseHead split the head, then waits for the body
 * that Content-Length announces. Bytes beyond that body stay in the buffer, so the same buffer
 * must be passed for the next request on the connection.
 */
#include "tests/support/http_message.h"

#include <strings.h>

#include <cstdlib>

namespace vantle::testsupport {
namespace {

// 1 MiB. The limit is tested before a read while the head is still incomplete, so the buffer can
// pass it by up to one chunk.
constexpr size_t kMaxHead = 1 << 20;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits the request line at its first and last space: in "GET /a?b HTTP/1.1" these are at 3 and
// 8, so the target is the 4 characters from 4, "/a?b". A line with fewer than two spaces is
// refused.
bool ParseHead(std::string_view head, HttpRequest& request) {
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  size_t first = line.find(' ');
  size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return false;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, last - first - 1));
  request.version = std::string(line.substr(last + 1));
  head.remove_prefix(line_end + 2);
  while (!head.empty()) {
    line_end = head.find("\r\n");
    line = head.substr(0, line_end);
    // The last header has no line end, since the caller cuts the head off before the blank line;
    // the rest is then consumed whole, which ends the loop.
    head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    // Repeated headers are appended, not merged, which is what lets HeaderCount see duplicates.
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(Trim(line.substr(colon + 1))));
  }
  return true;
}

// Reads until `buffer` holds at least `size` bytes; it may end up with more. When enough is there
// already, as with a size of 0, it returns without touching the stream, so a request without a
// body does not block.
bool FillUntil(Stream& stream, std::string& buffer, size_t size) {
  char chunk[16384];
  while (buffer.size() < size) {
    ssize_t n = stream.Read(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    // Other codes still get a word, so the status line keeps its three parts.
    default:
      return "Status";
  }
}

}  // namespace

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The lengths are compared first: strncasecmp alone would accept a key that merely starts with
    // `name`.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

size_t HttpRequest::HeaderCount(std::string_view name) const {
  size_t count = 0;
  for (const auto& header : headers) {
    const std::string& key = header.first;
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      ++count;
    }
  }
  return count;
}

// Without a "?" find gives npos, and substr then returns the whole target.
std::string HttpRequest::Path() const { return target.substr(0, target.find('?')); }

std::string HttpRequest::Query() const {
  size_t question = target.find('?');
  // Splits at the first "?", so "/a?b?c" gives "b?c"; "/a?" gives "" just as "/a" does.
  return question == std::string::npos ? "" : target.substr(question + 1);
}

ReadOutcome ReadRequest(Stream& stream, std::string& buffer, HttpRequest& request) {
  char chunk[16384];
  size_t head_end;
  // The buffer is searched before any read, because a pipelined request may already be in it.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    // A request line begins with a method in capitals; anything else is answered at once rather
    // than waited on (a TLS ClientHello never ends in a blank line).
    if (!buffer.empty() && (buffer[0] < 'A' || buffer[0] > 'Z')) return ReadOutcome::kMalformed;
    if (buffer.size() > kMaxHead) return ReadOutcome::kMalformed;
    ssize_t n = stream.Read(chunk, sizeof chunk);
    if (n <= 0) return ReadOutcome::kClosed;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  // Clears what an earlier request left in a reused object; ParseHead appends headers and would
  // otherwise mix the two.
  request = HttpRequest{};
  if (!ParseHead(std::string_view(buffer).substr(0, head_end), request)) {
    return ReadOutcome::kMalformed;
  }
  buffer.erase(0, head_end + 4);
  size_t body_length = 0;
  if (auto length = request.Header("Content-Length"))
    body_length = std::strtoul(length->c_str(), nullptr, 10);
  // The head is already out of the buffer, so its size now counts body bytes alone. A peer that
  // closes partway through the body gives kClosed.
  if (!FillUntil(stream, buffer, body_length)) return ReadOutcome::kClosed;
  request.body = buffer.substr(0, body_length);
  buffer.erase(0, body_length);
  return ReadOutcome::kRequest;
}

// Adds no headers of its own: a Content-Length has to be in `headers`.
std::string ResponseHead(int status, const HeaderList& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

}  // namespace vantle::testsupport

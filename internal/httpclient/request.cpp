/*
 * Builds GET requests from URL text and checks header fields for characters that HTTP forbids. The
 * two steps are separate: NewGetRequest sets no headers, and ValidateHeaders judges a list without
 * changing it.
 */
#include "internal/httpclient/request.h"

#include <algorithm>

#include "internal/text/quote.h"

namespace vantle::httpclient {
namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= 0x80 || c <= 0x20 || c == 0x7F) return false;
  return std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) ==
         std::string_view::npos;
}

bool IsValidName(std::string_view name) {
  // all_of is true for an empty range, so an empty name needs its own test.
  return !name.empty() && std::all_of(name.begin(), name.end(),
                                      [](char c) { return IsTokenChar(static_cast<uint8_t>(c)); });
}

bool IsValidValue(std::string_view value) {
  // CR and LF are among the refused bytes, so a value cannot begin a header line of its own; an
  // empty value and bytes from 0x80 up pass.
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

// A host with an empty port ("host:") stands for the host alone.
void RemoveEmptyPort(std::string& host) {
  // Takes one colon at most: "host:" becomes "host", while "host:80" stays.
  if (!host.empty() && host.back() == ':') host.pop_back();
}

}  // namespace

absl::StatusOr<Request> NewGetRequest(std::string_view raw_url, cancel::SignalPtr cancel) {
  absl::StatusOr<url::Url> parsed = url::Parse(raw_url);
  if (!parsed.ok()) return parsed.status();
  Request request;
  request.url = *std::move(parsed);
  request.cancel = std::move(cancel);
  RemoveEmptyPort(request.url.host);
  return request;
}

absl::Status ValidateHeaders(const std::vector<Header>& headers) {
  for (const Header& header : headers) {
    if (!IsValidName(header.name)) {
      return absl::InvalidArgumentError("net/http: invalid header field name " +
                                        text::Quote(header.name));
    }
    if (!IsValidValue(header.value)) {
      return absl::InvalidArgumentError("net/http: invalid header field value for " +
                                        text::Quote(header.name));
    }
  }
  return absl::OkStatus();
}

}  // namespace vantle::httpclient

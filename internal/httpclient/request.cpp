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
  return !name.empty() && std::all_of(name.begin(), name.end(),
                                      [](char c) { return IsTokenChar(static_cast<uint8_t>(c)); });
}

bool IsValidValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

// A host with an empty port ("host:") stands for the host alone.
void RemoveEmptyPort(std::string& host) {
  if (!host.empty() && host.back() == ':') host.pop_back();
}

}  // namespace

RequestResult NewGetRequest(std::string_view raw_url, cancel::SignalPtr cancel) {
  url::ParseResult parsed = url::Parse(raw_url);
  if (!parsed.ok()) return {std::nullopt, parsed.ErrorText()};
  Request request{std::move(*parsed.url), {}, std::move(cancel), std::nullopt};
  RemoveEmptyPort(request.url.host);
  return {std::move(request), ""};
}

std::string InvalidHeaderCause(const std::vector<Header>& headers) {
  for (const Header& header : headers) {
    if (!IsValidName(header.name)) {
      return "net/http: invalid header field name " + text::Quote(header.name);
    }
    if (!IsValidValue(header.value)) {
      return "net/http: invalid header field value for " + text::Quote(header.name);
    }
  }
  return "";
}

}  // namespace vantle::httpclient

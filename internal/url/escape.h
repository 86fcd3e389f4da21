// Percent-encoding of URL parts, with the rules of Go's net/url for each part of a URL, and the
// application/x-www-form-urlencoded form of a query. Pure functions, safe from any thread.
#pragma once

#include <absl/status/statusor.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::url {

// The part of a URL a text stands in; each part keeps a different set of bytes unescaped.
enum class Encoding {
  kPath,
  kPathSegment,
  kHost,
  kZone,
  kUserPassword,
  kQueryComponent,
  kFragment,
};

// Whether byte `c` must be written as %XX in the given part.
bool ShouldEscape(unsigned char c, Encoding mode);

// The text with every byte that must be escaped in `mode` written as %XX (upper-case hex); in a
// query component a blank becomes "+".
std::string Escape(std::string_view s, Encoding mode);

// Decodes %XX escapes (and "+" to a blank in a query component). In a host, ASCII bytes may not be
// escaped (except %25) and bytes that may not stand in a host name are refused. A fault is
// InvalidArgument with Go's cause (`invalid URL escape "%zz"`, `invalid character " " in host
// name`).
absl::StatusOr<std::string> Unescape(std::string_view s, Encoding mode);

// Go's QueryEscape: A-Z a-z 0-9 - . _ ~ kept, blank as "+", every other byte as %XX.
std::string QueryEscape(std::string_view s);

// application/x-www-form-urlencoded: key=value pairs joined by "&", keys in ascending byte order
// (pairs with equal keys keep their order), keys and values escaped with QueryEscape.
std::string EncodeForm(std::vector<std::pair<std::string, std::string>> pairs);

}  // namespace vantle::url

// Checks of the text between the square brackets of a URL host: RFC 3986 allows only an IPv6
// address there (with an RFC 6874 zone). Causes are worded as Go's net/url and net/netip word
// them. Pure functions, safe from any thread.
#pragma once

#include <absl/status/status.h>

#include <string_view>

namespace vantle::url {

// Whether `address` (unescaped, zone included) may stand in brackets: OK for an IPv6 address, else
// InvalidArgument with the cause, `invalid host: ParseAddr("…"): …` for text that is no IP
// address and "invalid IP-literal" for an IPv4 address.
absl::Status CheckIpLiteral(std::string_view address);

}  // namespace vantle::url

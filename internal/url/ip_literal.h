// Checks of the text between the square brackets of a URL host: RFC 3986 allows only an IPv6
// address there (with an RFC 6874 zone). Causes are worded as Go's net/url and net/netip word
// them. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantle::url {

// The cause why `address` (unescaped, zone included) may not stand in brackets, or "" when it is
// an IPv6 address: `invalid host: ParseAddr("…"): …` for text that is no IP address, and
// "invalid IP-literal" for an IPv4 address.
std::string CheckIpLiteral(std::string_view address);

}  // namespace vantle::url

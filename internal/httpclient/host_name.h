// Host names as the client compares them: ASCII letters in lower case, everything else as written.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/url/url.h"

namespace vantle::httpclient {

// `s` with the ASCII letters A-Z in lower case.
std::string AsciiLower(std::string_view s);

// The URL's host without port and brackets, in lower case.
std::string LowerHostname(const url::Url& u);

}  // namespace vantle::httpclient

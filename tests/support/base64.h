// Base64 (standard alphabet, with padding) through OpenSSL, for tests that build or look for
// encoded text. Pure.
#pragma once

#include <string>
#include <string_view>

namespace vantle::testsupport {

std::string Base64(std::string_view bytes);

}  // namespace vantle::testsupport

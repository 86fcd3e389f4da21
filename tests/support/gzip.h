// gzip encoding with zlib, for test servers that answer with Content-Encoding: gzip. Pure.
#pragma once

#include <string>
#include <string_view>

namespace vantle::testsupport {

// `data` as a gzip stream.
std::string Gzip(std::string_view data);

}  // namespace vantle::testsupport

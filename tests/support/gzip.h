// gzip encoding with zlib, for test servers that answer with Content-Encoding: gzip. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantle::testsupport {

// `data` as a gzip stream.
std::string Gzip(std::string_view data);

// A gzip stream of `chunk` repeated `count` times, made without ever holding the whole text: the
// compressed form of one chunk, repeated. Deflate shrinks a run of one byte about a thousandfold,
// so a few MiB of it inflate to GiBs.
std::string GzipOfRepeats(std::string_view chunk, size_t count);

}  // namespace vantle::testsupport

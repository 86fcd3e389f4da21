#include "tests/support/gzip.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

namespace vantle::testsupport {

std::string Gzip(std::string_view data) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer rather than zlib's.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    std::abort();
  }
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

namespace {

// Raw deflate of `data` ended by `flush`, continuing `stream`.
std::string Deflate(z_stream& stream, std::string_view data, int flush) {
  std::string out(deflateBound(&stream, data.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, flush);
  if (stream.avail_in != 0 || (status != Z_OK && status != Z_STREAM_END)) std::abort();
  out.resize(out.size() - stream.avail_out);
  return out;
}

void AppendLittleEndian32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string GzipOfRepeats(std::string_view chunk, size_t count) {
  z_stream stream{};
  // Negative window bits: raw deflate, the gzip framing is written here.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    std::abort();
  }
  // A full flush ends the chunk's blocks on a byte boundary and forgets the history, so the
  // chunk compresses to the same bytes every time and the copies may simply follow each other.
  const std::string compressed = Deflate(stream, chunk, Z_FULL_FLUSH);
  const std::string last_block = Deflate(stream, "", Z_FINISH);
  deflateEnd(&stream);

  const uLong chunk_crc =
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  uLong crc = 0;
  std::string out = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);  // gzip header, Unix
  out.reserve(out.size() + compressed.size() * count + last_block.size() + 8);
  for (size_t i = 0; i < count; ++i) {
    out += compressed;
    crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(chunk.size()));
  }
  out += last_block;
  AppendLittleEndian32(out, static_cast<uint32_t>(crc));
  AppendLittleEndian32(out, static_cast<uint32_t>(chunk.size() * count));  // size mod 2^32
  return out;
}

}  // namespace vantle::testsupport

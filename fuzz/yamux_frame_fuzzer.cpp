// Feeds arbitrary bytes to the multiplexer's frame parser, frame after frame as a session reads
// them. Besides not crashing: a frame is taken only when whole and valid, an error only for a
// header that CheckHeader refuses, and a parsed header encodes back to the bytes it came from.
//
// Input: one byte choosing the largest data payload (255: no limit, else n KiB), then the wire.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "internal/yamux/frame.h"

namespace {

using vantle::yamux::FrameError;
using vantle::yamux::FrameType;
using vantle::yamux::kHeaderSize;
using vantle::yamux::ParsedFrame;

bool HeaderBytesMatch(const ParsedFrame& parsed, std::string_view wire) {
  const auto encoded = vantle::yamux::EncodeHeader(parsed.header);
  return std::memcmp(encoded.data(), wire.data(), kHeaderSize) == 0;
}

// Checks one parse of the start of `wire`; returns the bytes it took (0 when it took none).
size_t CheckOne(std::string_view wire, uint32_t max_data_length) {
  const ParsedFrame parsed = vantle::yamux::ParseFrame(wire, max_data_length);
  switch (parsed.status) {
    case ParsedFrame::Status::kNeedMore:
      if (wire.size() >= kHeaderSize) {
        FUZZ_CHECK(parsed.header.type == FrameType::kData &&
                       wire.size() - kHeaderSize < parsed.header.length,
                   "more is needed only for a data payload not yet whole");
        FUZZ_CHECK(vantle::yamux::CheckHeader(parsed.header, max_data_length) == FrameError::kNone,
                   "a header waiting for its payload is valid");
      }
      return 0;
    case ParsedFrame::Status::kError:
      FUZZ_CHECK(wire.size() >= kHeaderSize, "an error needs a whole header");
      FUZZ_CHECK(parsed.error != FrameError::kNone &&
                     vantle::yamux::CheckHeader(parsed.header, max_data_length) == parsed.error,
                 "the error is CheckHeader's");
      FUZZ_CHECK(HeaderBytesMatch(parsed, wire), "the refused header is the one on the wire");
      return 0;
    case ParsedFrame::Status::kFrame:
      break;
  }
  FUZZ_CHECK(vantle::yamux::CheckHeader(parsed.header, max_data_length) == FrameError::kNone,
             "a frame's header is valid");
  FUZZ_CHECK(HeaderBytesMatch(parsed, wire), "a header encodes back to its bytes");
  const size_t payload = parsed.header.type == FrameType::kData ? parsed.header.length : 0;
  FUZZ_CHECK(parsed.payload.size() == payload && parsed.consumed == kHeaderSize + payload &&
                 parsed.consumed <= wire.size(),
             "a frame takes its header and exactly its payload");
  FUZZ_CHECK(payload == 0 || parsed.payload.data() == wire.data() + kHeaderSize,
             "the payload follows the header");
  return parsed.consumed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t max_data_length =
      data[0] == 255 ? std::numeric_limits<uint32_t>::max() : uint32_t{data[0]} * 1024;
  std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t taken; (taken = CheckOne(wire, max_data_length)) != 0;) wire.remove_prefix(taken);
  return 0;
}

// The wire form of one multiplexer frame: a 12-byte big-endian header (version, type, flags,
// stream id, length), followed by `length` payload bytes for data frames only. Pure functions over
// bytes, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantle::yamux {

inline constexpr uint8_t kVersion = 0;
inline constexpr size_t kHeaderSize = 12;
// Every stream starts with this receive window in both directions.
inline constexpr uint32_t kInitialWindow = 256 * 1024;

enum class FrameType : uint8_t { kData = 0, kWindowUpdate = 1, kPing = 2, kGoAway = 3 };

// Flag bits; several may be set in one frame.
inline constexpr uint16_t kFlagSyn = 0x1;  // opens a stream; on a ping: a request
inline constexpr uint16_t kFlagAck = 0x2;  // accepts a stream; on a ping: the answer
inline constexpr uint16_t kFlagFin = 0x4;  // the sender writes no more on this stream
inline constexpr uint16_t kFlagRst = 0x8;  // the stream is abandoned at once

enum class GoAwayCode : uint32_t { kNormal = 0, kProtocolError = 1, kInternalError = 2 };

struct Header {
  uint8_t version = kVersion;
  FrameType type = FrameType::kData;  // may hold an unknown value until CheckHeader accepts it
  uint16_t flags = 0;
  uint32_t stream_id = 0;  // 0 names the session (pings, go-away)
  uint32_t length = 0;     // data: payload size; window update: delta; ping: value; go-away: code
  bool operator==(const Header&) const = default;
};

enum class FrameError { kNone, kBadVersion, kBadType, kBadStreamId, kTooLong };

// A short lower-case description of `error`, for logs.
std::string_view FrameErrorText(FrameError error);

std::array<uint8_t, kHeaderSize> EncodeHeader(const Header& header);

// Reads a header from exactly kHeaderSize bytes; accepts anything (see CheckHeader).
Header DecodeHeader(const std::array<uint8_t, kHeaderSize>& bytes);

// Why `header` cannot be on the wire: wrong version, unknown type, a stream id that does not fit
// the type, or a data payload above `max_data_length`. kNone when it can.
FrameError CheckHeader(const Header& header, uint32_t max_data_length);

// Appends the encoded header and `payload` (data frames only) to `out`.
// REQUIRES: payload.size() == header.length for data frames, empty otherwise.
void AppendFrame(std::string& out, const Header& header, std::string_view payload = {});

// The first frame found at the start of a byte buffer.
struct ParsedFrame {
  enum class Status { kNeedMore, kFrame, kError };
  Status status = Status::kNeedMore;
  Header header;             // set for kFrame, and for kError once the header was complete
  std::string_view payload;  // kFrame of type data: the payload, pointing into the input
  size_t consumed = 0;       // kFrame: bytes taken from the input
  FrameError error = FrameError::kNone;  // kError: why
};

// Reads the first frame of `bytes`. The header is checked as soon as its 12 bytes are in, so a bad
// one is an error even before its payload arrives; a valid frame is kNeedMore until it is whole.
ParsedFrame ParseFrame(std::string_view bytes, uint32_t max_data_length);

}  // namespace vantle::yamux

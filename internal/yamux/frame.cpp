/*
 * Packs and unpacks frame headers byte by byte with shifts, so the machine's own byte order does
 * not matter. AppendFrame writes through EncodeHeader; ParseFrame goes the other way, through
 * DecodeHeader and then CheckHeader, and looks at the payload only once the header has passed.
 */
#include "internal/yamux/frame.h"

namespace vantle::yamux {
namespace {

void PutU16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}

// Shifts of 24, 16, 8 and 0 put the high byte first: 0x01020304 becomes 01 02 03 04.
void PutU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t GetU32(const uint8_t* in) {
  // Widened before the shift: a plain byte would promote to signed int, and 0x80 or more shifted
  // by 24 would reach its sign bit.
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

}  // namespace

std::string_view FrameErrorText(FrameError error) {
  switch (error) {
    case FrameError::kNone:
      return "no error";
    case FrameError::kBadVersion:
      return "unsupported protocol version";
    case FrameError::kBadType:
      return "unknown frame type";
    case FrameError::kBadStreamId:
      return "stream id does not fit the frame type";
    case FrameError::kTooLong:
      return "data frame longer than any window";
  }
  return "unknown frame error";
}

std::array<uint8_t, kHeaderSize> EncodeHeader(const Header& header) {
  std::array<uint8_t, kHeaderSize> out{};
  out[0] = header.version;
  out[1] = static_cast<uint8_t>(header.type);
  PutU16(&out[2], header.flags);
  PutU32(&out[4], header.stream_id);
  PutU32(&out[8], header.length);
  return out;
}

Header DecodeHeader(const std::array<uint8_t, kHeaderSize>& bytes) {
  Header h;
  h.version = bytes[0];
  h.type = static_cast<FrameType>(bytes[1]);
  h.flags = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
  h.stream_id = GetU32(&bytes[4]);
  h.length = GetU32(&bytes[8]);
  return h;
}

FrameError CheckHeader(const Header& header, uint32_t max_data_length) {
  if (header.version != kVersion) return FrameError::kBadVersion;
  // No default case: a type byte outside the four enumerators, such as 9, leaves the switch and
  // ends as kBadType.
  switch (header.type) {
    case FrameType::kData:
      if (header.stream_id == 0) return FrameError::kBadStreamId;
      return header.length > max_data_length ? FrameError::kTooLong : FrameError::kNone;
    case FrameType::kWindowUpdate:
      return header.stream_id == 0 ? FrameError::kBadStreamId : FrameError::kNone;
    case FrameType::kPing:
    case FrameType::kGoAway:
      return header.stream_id != 0 ? FrameError::kBadStreamId : FrameError::kNone;
  }
  return FrameError::kBadType;
}

void AppendFrame(std::string& out, const Header& header, std::string_view payload) {
  const auto bytes = EncodeHeader(header);
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  out.append(payload);
}

ParsedFrame ParseFrame(std::string_view bytes, uint32_t max_data_length) {
  ParsedFrame parsed;
  if (bytes.size() < kHeaderSize) return parsed;
  std::array<uint8_t, kHeaderSize> raw;
  for (size_t i = 0; i < kHeaderSize; ++i) raw[i] = static_cast<uint8_t>(bytes[i]);
  parsed.header = DecodeHeader(raw);
  parsed.error = CheckHeader(parsed.header, max_data_length);
  if (parsed.error != FrameError::kNone) {
    parsed.status = ParsedFrame::Status::kError;
    return parsed;
  }
  // Only data frames count payload bytes in `length`; a ping with length 5000 still takes just 12
  // bytes.
  const size_t payload_size =
      parsed.header.type == FrameType::kData ? size_t{parsed.header.length} : 0;
  // The size test at the top keeps this subtraction from wrapping. A data frame of length 100 with
  // 111 bytes at hand has 99 < 100 and stays kNeedMore, with consumed 0.
  if (bytes.size() - kHeaderSize < payload_size) return parsed;
  parsed.status = ParsedFrame::Status::kFrame;
  parsed.payload = bytes.substr(kHeaderSize, payload_size);
  parsed.consumed = kHeaderSize + payload_size;
  return parsed;
}

}  // namespace vantle::yamux

/*
 * Checks the frame codec on byte strings alone, with no session or socket. Frames are built with
 * AppendFrame and read back with ParseFrame, while CheckHeader is tried on header fields directly.
 * The second argument of ParseFrame and CheckHeader is the largest data payload accepted, and the
 * tests choose it relative to the lengths they send.
 */
#include "internal/yamux/frame.h"

#include <gtest/gtest.h>

#include <string>

namespace vantle::yamux {
namespace {

using Status = ParsedFrame::Status;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  // The list holds ints because a byte above 127, such as 0xa0, would be a narrowing error in a
  // list of signed chars.
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(FrameTest, HeaderIsBigEndianOnTheWire) {
  const Header h{.type = FrameType::kWindowUpdate,
                 .flags = kFlagSyn | kFlagFin,
                 .stream_id = 0x01020304,
                 .length = 0xa0b0c0d0};
  std::string out;
  AppendFrame(out, h);
  // Version 0, type 1, then flags 1 | 4 = 5 in two bytes; stream id and length follow with four
  // bytes each.
  EXPECT_EQ(out, Bytes({0, 1, 0, 5, 1, 2, 3, 4, 0xa0, 0xb0, 0xc0, 0xd0}));
  EXPECT_EQ(DecodeHeader(EncodeHeader(h)), h);
}

TEST(FrameTest, ChecksVersionTypeStreamIdAndLength) {
  struct Case {
    Header header;
    FrameError want;
  };
  const Case cases[] = {
      {{.type = FrameType::kData, .stream_id = 1, .length = 100}, FrameError::kNone},
      {{.type = FrameType::kData, .stream_id = 1, .length = 101}, FrameError::kTooLong},
      {{.type = FrameType::kData, .stream_id = 0}, FrameError::kBadStreamId},
      {{.type = FrameType::kWindowUpdate, .stream_id = 0}, FrameError::kBadStreamId},
      // Window deltas, ping values and go-away codes are not payload sizes.
      {{.type = FrameType::kWindowUpdate, .stream_id = 2, .length = 0xffffffff}, FrameError::kNone},
      {{.type = FrameType::kPing, .stream_id = 0, .length = 0xffffffff}, FrameError::kNone},
      {{.type = FrameType::kPing, .stream_id = 1}, FrameError::kBadStreamId},
      {{.type = FrameType::kGoAway, .stream_id = 3}, FrameError::kBadStreamId},
      {{.version = 1, .type = FrameType::kPing}, FrameError::kBadVersion},
      {{.type = static_cast<FrameType>(4), .stream_id = 1}, FrameError::kBadType},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckHeader(c.header, 100), c.want)
        << "type " << int(c.header.type) << " stream " << c.header.stream_id;
  }
}

TEST(FrameTest, ParsesFramesOnlyWhenWhole) {
  std::string wire;
  AppendFrame(wire, {.type = FrameType::kData, .stream_id = 7, .length = 5}, "hello");
  AppendFrame(wire, {.type = FrameType::kPing, .flags = kFlagSyn, .length = 9});
  // The data frame is 12 header bytes plus 5: the cuts leave nothing, a header one byte short, a
  // header alone and a payload one byte short.
  for (size_t cut : {size_t{0}, size_t{11}, size_t{12}, size_t{16}}) {
    EXPECT_EQ(ParseFrame(std::string_view(wire).substr(0, cut), 64).status, Status::kNeedMore)
        << "cut at " << cut;
  }
  const ParsedFrame data = ParseFrame(wire, 64);
  ASSERT_EQ(data.status, Status::kFrame);
  EXPECT_EQ(data.header.stream_id, 7u);
  EXPECT_EQ(data.payload, "hello");
  ASSERT_EQ(data.consumed, 17u);
  const ParsedFrame ping = ParseFrame(std::string_view(wire).substr(data.consumed), 64);
  ASSERT_EQ(ping.status, Status::kFrame);
  EXPECT_EQ(ping.header.type, FrameType::kPing);
  // A ping's length is a value, so 9 adds no payload and only the 12 header bytes are consumed.
  EXPECT_EQ(ping.header.length, 9u);
  EXPECT_TRUE(ping.payload.empty());
  EXPECT_EQ(ping.consumed, 12u);
}

TEST(FrameTest, RejectsABadHeaderBeforeItsPayloadArrives) {
  std::string wire;
  // Only the header is written; an answer of kNeedMore would leave the caller waiting for a
  // gigabyte.
  AppendFrame(wire, {.type = FrameType::kData, .stream_id = 1, .length = 1u << 30});
  const ParsedFrame parsed = ParseFrame(wire, kInitialWindow);
  EXPECT_EQ(parsed.status, Status::kError);
  EXPECT_EQ(parsed.error, FrameError::kTooLong);
  // The first byte, 'G', is 0x47 where the version should be 0.
  EXPECT_EQ(ParseFrame("GET / HTTP/1.1\r\n", kInitialWindow).error, FrameError::kBadVersion);
}

}  // namespace
}  // namespace vantle::yamux

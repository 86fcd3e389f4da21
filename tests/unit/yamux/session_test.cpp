/*
 * Drives a ServerSession through one end of a socket pair and checks what the peer and the local
 * ends see: data, windows, pings, resets, shutdown and malformed input. Start runs the session on
 * a second thread while the test acts through client_, and echo_ or kept_ plays the local side.
 * The session handles incoming frames in order, so an answered ping or an awaited ack serves as a
 * barrier before a test relies on what the session has done. Result then gives the reason Run
 * ended.
 */
#include "internal/yamux/session.h"

#include "internal/yamux/openers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/yamux_client.h"
#include "tests/unit/yamux/fixtures.h"

namespace vantle::yamux::testing {
namespace {

using testsupport::kYamuxWindow;
using testsupport::RawYamuxFrame;
using testsupport::YamuxClient;

enum : uint8_t { kData = 0, kWindowUpdate = 1, kPing = 2 };
enum : uint16_t { kSyn = 1, kFin = 4 };

std::string Pattern(size_t size, char seed) {
  std::string s(size, '\0');
  // The pattern repeats after 251 bytes, a prime, so a lost or doubled block of a power-of-two
  // size shifts it: 4096 % 251 = 80. For i = 36 the offset from the seed is 252 % 251 = 1.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

// A session on one end of a socket pair, run on its own thread, and a test client on the other.
// Tearing down checks that no descriptor outlives the test.
class SessionTest : public ::testing::Test {
 protected:
  void Start(StreamOpener opener, SessionOptions options = {}) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    session_ = std::make_unique<ServerSession>(UniqueFd(ends[0]), std::move(opener), options);
    result_ = std::async(std::launch::async, [this] { return session_->Run(); });
    client_ = std::make_unique<YamuxClient>(UniqueFd(ends[1]));
  }

  SessionResult Result() { return result_.get(); }

  void TearDown() override {
    // The order matters: losing the client ends Run, destroying the session closes its local ends,
    // and only then can the echo threads see end of file and be joined.
    client_.reset();
    // Not valid when Start was never called or Result has already taken the value.
    if (result_.valid()) result_.wait();
    session_.reset();
    echo_.Join();
    kept_.Clear();
    EXPECT_EQ(CountOpenFds(), fds_before_);
  }

  // Declared first so that it is set before the members below can open a descriptor.
  size_t fds_before_ = CountOpenFds();
  EchoServer echo_;
  KeptEnds kept_;
  std::unique_ptr<ServerSession> session_;
  std::future<SessionResult> result_;
  std::unique_ptr<YamuxClient> client_;
};

TEST_F(SessionTest, EchoesOnSeveralStreamsAtOnce) {
  Start(echo_.Opener());
  constexpr int kStreams = 5;
  std::vector<uint32_t> ids;
  std::vector<std::string> sent;
  std::vector<std::thread> writers;
  for (int i = 0; i < kStreams; ++i) {
    ids.push_back(client_->Open());
    // Sizes go from 100000 to 380000 bytes, so the last two streams need more than one 256 KiB
    // window.
    sent.push_back(Pattern(100000 + 70000 * i, static_cast<char>('a' + i)));
  }
  for (int i = 0; i < kStreams; ++i) {
    writers.emplace_back([&, i] {
      EXPECT_TRUE(client_->Write(ids[i], sent[i]));
      client_->CloseWrite(ids[i]);
    });
  }
  std::vector<std::future<std::string>> echoed;
  for (int i = 0; i < kStreams; ++i) {
    echoed.push_back(std::async(std::launch::async, [&, i] { return client_->ReadToEnd(ids[i]); }));
  }
  for (int i = 0; i < kStreams; ++i) {
    EXPECT_TRUE(client_->WaitAcked(ids[i]));
    EXPECT_EQ(echoed[i].get(), sent[i]) << "stream " << ids[i];
    EXPECT_TRUE(client_->WaitFin(ids[i]));
  }
  for (std::thread& t : writers) t.join();
  EXPECT_FALSE(client_->WindowOverrun());
  client_->HangUp();
  EXPECT_EQ(Result().end, SessionEnd::kPeerClosed);
}

TEST_F(SessionTest, KeepsToTheClientWindowAndGrantsItsOwn) {
  Start(echo_.Opener());
  const uint32_t id = client_->Open();
  const std::string data = Pattern(3 * 1024 * 1024, 'x');
  // The writer gets past the first 256 KiB only if the session grants window as it hands on.
  std::thread writer([&] {
    EXPECT_TRUE(client_->Write(id, data));
    client_->CloseWrite(id);
  });
  // Not reading: the session must stop at exactly one window although the echo has more.
  ASSERT_TRUE(client_->WaitBuffered(id, kYamuxWindow));
  ASSERT_TRUE(client_->Ping(42));  // answered after anything the session sent before it
  EXPECT_EQ(client_->Buffered(id), kYamuxWindow);
  EXPECT_FALSE(client_->WindowOverrun());
  // Reading must come before the join: until it frees window, the echo stalls and the writer with
  // it.
  EXPECT_EQ(client_->ReadToEnd(id), data);
  writer.join();
  EXPECT_FALSE(client_->WindowOverrun());
}

TEST_F(SessionTest, AnswersPingsWithTheirValue) {
  Start(echo_.Opener());
  for (uint32_t value : {0u, 1u, 0xdeadbeefu, 0xffffffffu}) EXPECT_TRUE(client_->Ping(value));
}

TEST_F(SessionTest, LocalCloseSendsFinAndLaterDataResets) {
  Start(SocketPairOpener([](UniqueFd) {}));  // the local side closes its end at once
  const uint32_t id = client_->Open();
  EXPECT_TRUE(client_->WaitAcked(id));
  EXPECT_TRUE(client_->WaitFin(id));
  // The FIN shows that the local end is gone, so this data has nowhere to go.
  ASSERT_TRUE(client_->Write(id, "too late"));
  EXPECT_TRUE(client_->WaitReset(id));
  EXPECT_TRUE(client_->Ping(1));  // the session itself goes on
}

TEST_F(SessionTest, ClientFinAndResetReachTheLocalEnd) {
  Start(kept_.Opener());
  const uint32_t finished = client_->Open();
  const uint32_t reset = client_->Open();
  ASSERT_TRUE(client_->Write(finished, "bye"));
  client_->CloseWrite(finished);
  ASSERT_TRUE(client_->Write(reset, "abandoned"));
  client_->Reset(reset);
  // Streams are opened in order, so this ack means that both kept ends exist and fd(0) and fd(1)
  // are valid.
  ASSERT_TRUE(client_->WaitAcked(reset));
  char buf[3];
  ASSERT_EQ(::recv(kept_.fd(0), buf, sizeof buf, MSG_WAITALL), 3);
  EXPECT_EQ(std::string(buf, 3), "bye");
  EXPECT_TRUE(SeesEndOfFile(kept_.fd(0)));
  EXPECT_TRUE(SeesEndOfFile(kept_.fd(1)));
  // The half-closed stream still carries the other direction.
  ASSERT_EQ(::send(kept_.fd(0), "ok", 2, MSG_NOSIGNAL), 2);
  ::shutdown(kept_.fd(0), SHUT_WR);
  EXPECT_EQ(client_->ReadToEnd(finished), "ok");
}

TEST_F(SessionTest, RefusesStreamsBeyondTheLimitOrWithoutALocalEnd) {
  std::atomic<bool> refuse = false;
  auto kept = kept_.Opener();
  Start([&](uint32_t id) { return refuse ? UniqueFd() : kept(id); }, {.max_streams = 1});
  const uint32_t first = client_->Open();
  ASSERT_TRUE(client_->WaitAcked(first));
  const uint32_t over_limit = client_->Open();
  EXPECT_TRUE(client_->WaitReset(over_limit));
  client_->Reset(first);
  ASSERT_TRUE(client_->Ping(1));  // the reset has been handled
  // With the only slot free again, the next reset can come only from the opener's refusal, not
  // from the limit.
  refuse = true;
  const uint32_t refused = client_->Open();
  EXPECT_TRUE(client_->WaitReset(refused));
  refuse = false;
  EXPECT_TRUE(client_->WaitAcked(client_->Open()));
}

TEST_F(SessionTest, PeerVanishingMidStreamEndsTheSession) {
  Start(echo_.Opener());
  const uint32_t a = client_->Open();
  const uint32_t b = client_->Open();
  // 200000 bytes fit in one window, so neither write has to wait for a grant.
  ASSERT_TRUE(client_->Write(a, Pattern(200000, 'a')));
  ASSERT_TRUE(client_->Write(b, Pattern(200000, 'b')));
  ASSERT_TRUE(client_->WaitBuffered(a, 1));
  client_.reset();
  EXPECT_EQ(Result().end, SessionEnd::kPeerClosed);
}

TEST_F(SessionTest, ShutdownSendsNormalGoAwayAndClosesStreams) {
  Start(kept_.Opener());
  const uint32_t id = client_->Open();
  ASSERT_TRUE(client_->WaitAcked(id));
  // Called without a grace period: the kept end is still open, yet the session must not wait for
  // it.
  session_->Shutdown();
  EXPECT_EQ(client_->WaitGoAway(), 0u);
  EXPECT_TRUE(client_->WaitClosed());
  EXPECT_EQ(Result().end, SessionEnd::kShutdown);
  EXPECT_TRUE(SeesEndOfFile(kept_.fd(0)));
}

TEST_F(SessionTest, ShutdownDrainsWhatLocalSidesStillWrite) {
  Start(kept_.Opener());
  const uint32_t id = client_->Open();
  ASSERT_TRUE(client_->WaitAcked(id));
  // With a minute allowed, the open stream survives the go-away until its local end closes.
  session_->Shutdown(std::chrono::minutes(1));
  ASSERT_EQ(client_->WaitGoAway(), 0u);
  EXPECT_TRUE(client_->WaitReset(client_->Open()));  // no new streams once going away
  ASSERT_EQ(::send(kept_.fd(0), "last words", 10, MSG_NOSIGNAL), 10);
  // Closing the kept end finishes the last stream, which lets the session end long before the
  // minute is up.
  kept_.Clear();
  EXPECT_EQ(client_->ReadToEnd(id), "last words");
  EXPECT_TRUE(client_->WaitFin(id));
  EXPECT_TRUE(client_->WaitClosed());
  EXPECT_EQ(Result().end, SessionEnd::kShutdown);
}

TEST_F(SessionTest, ShutdownBeforeRunEndsAtOnce) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd client_end(ends[1]);
  ServerSession session(UniqueFd{ends[0]}, echo_.Opener());
  session.Shutdown();
  // Run is called on the test thread, so a session that missed the earlier Shutdown would hang
  // here.
  EXPECT_EQ(session.Run().end, SessionEnd::kShutdown);
  char buf[12];
  EXPECT_EQ(::recv(client_end.get(), buf, sizeof buf, MSG_WAITALL), 12);  // the go-away
  // The session object still exists, so this end of file does not come from its destructor.
  EXPECT_EQ(::recv(client_end.get(), buf, sizeof buf, 0), 0);
}

struct BadInput {
  const char* name;
  std::vector<std::string> frames;
  bool hang_up;  // the client closes its side after sending
  SessionEnd end;
  // The code the client must receive; nullopt when the connection closes without a go-away.
  std::optional<uint32_t> go_away;
};

class BadInputTest : public SessionTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, EndsTheSessionCleanly) {
  const BadInput& bad = GetParam();
  Start(kept_.Opener());
  for (const std::string& frame : bad.frames) client_->SendRaw(frame);
  if (bad.hang_up) client_->HangUp();
  EXPECT_TRUE(client_->WaitClosed());
  // The connection is already closed, so a go-away that has not come by now never will.
  EXPECT_EQ(client_->WaitGoAway(), bad.go_away);
  const SessionResult result = Result();
  EXPECT_EQ(result.end, bad.end);
  EXPECT_FALSE(result.detail.empty());
  // fd() gives -1 past the last stream opened, so a case that opens none skips the loop.
  for (int i = 0; kept_.fd(i) >= 0; ++i) EXPECT_TRUE(SeesEndOfFile(kept_.fd(i)));
}

// Opens stream 1 with no extra window; the arguments are version, type, flags, stream id and
// length.
const std::string kOpen1 = RawYamuxFrame(0, kWindowUpdate, kSyn, 1, 0);

// Protocol errors are answered with go-away code 1. Some cases depend on their numbers:
// oversized_length sends only a header, one byte over the window; window_overflow adds 0xffffffff
// to a window that already holds 256 KiB, more than 32 bits can hold; window_exceeded sends one
// byte beyond a full window to an end nobody reads. In truncated_frame 3 of 10 promised bytes
// arrive before the hang-up, so the frame is incomplete rather than wrong, which gives kIoError
// and no go-away.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInput{
            "garbage", {"GET / HTTP/1.1\r\nHost: x\r\n\r\n"}, false, SessionEnd::kProtocolError, 1},
        BadInput{"wrong_version",
                 {RawYamuxFrame(1, kPing, kSyn, 0, 0)},
                 false,
                 SessionEnd::kProtocolError,
                 1},
        BadInput{"unknown_type",
                 {kOpen1, RawYamuxFrame(0, 9, 0, 1, 0)},
                 false,
                 SessionEnd::kProtocolError,
                 1},
        BadInput{"ping_on_a_stream",
                 {RawYamuxFrame(0, kPing, kSyn, 5, 0)},
                 false,
                 SessionEnd::kProtocolError,
                 1},
        BadInput{"data_on_the_session",
                 {RawYamuxFrame(0, kData, 0, 0, 1, "x")},
                 false,
                 SessionEnd::kProtocolError,
                 1},
        BadInput{"oversized_length",
                 {RawYamuxFrame(0, kData, kSyn, 1, kYamuxWindow + 1)},
                 false,
                 SessionEnd::kProtocolError,
                 1},
        BadInput{"even_stream_id",
                 {RawYamuxFrame(0, kWindowUpdate, kSyn, 2, 0)},
                 false,
                 SessionEnd::kProtocolError,
                 1},
        BadInput{"stream_id_reused", {kOpen1, kOpen1}, false, SessionEnd::kProtocolError, 1},
        BadInput{"older_stream_id",
                 {RawYamuxFrame(0, kWindowUpdate, kSyn, 5, 0),
                  RawYamuxFrame(0, kWindowUpdate, kSyn, 3, 0)},
                 false,
                 SessionEnd::kProtocolError,
                 1},
        BadInput{"window_overflow",
                 {kOpen1, RawYamuxFrame(0, kWindowUpdate, 0, 1, 0xffffffff)},
                 false,
                 SessionEnd::kProtocolError,
                 1},
        BadInput{
            "window_exceeded",
            {kOpen1, RawYamuxFrame(0, kData, 0, 1, kYamuxWindow, std::string(kYamuxWindow, 'w')),
             RawYamuxFrame(0, kData, 0, 1, 1, "w")},
            false,
            SessionEnd::kProtocolError,
            1},
        BadInput{"truncated_frame",
                 {kOpen1, RawYamuxFrame(0, kData, 0, 1, 10, "abc")},
                 true,
                 SessionEnd::kIoError,
                 std::nullopt}),
    [](const ::testing::TestParamInfo<BadInput>& param_info) {
      // GoogleTest allows only letters, digits and underscores here, and each name must be unique
      // within the suite.
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace vantle::yamux::testing

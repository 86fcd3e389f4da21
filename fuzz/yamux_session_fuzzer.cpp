// Feeds arbitrary bytes, as the client's side of the connection, to a whole multiplexer server
// session whose streams are echoed back by local threads. Besides not crashing or hanging: the
// session ends once the client has closed its side, everything it wrote is whole, valid frames,
// and a protocol error is answered with a protocol-error go-away.
//
// Input: one byte; below 32 it is the size of the pieces the rest is written in (at most 64 of
// them) while the session runs on a thread of its own; otherwise (and for 0) the rest is written at
// once before the session runs on the fuzzing thread. The second form is many times faster, as no
// thread is started and nothing waits on another thread, so most inputs take it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "internal/yamux/frame.h"
#include "internal/yamux/session.h"
#include "internal/yamux/unique_fd.h"

namespace {

using vantle::yamux::UniqueFd;

// Opens each stream over a socket pair whose far end a thread echoes until the session closes it.
class EchoStreams {
 public:
  ~EchoStreams() {
    for (std::thread& t : threads_) t.join();
  }

  vantle::yamux::StreamOpener Opener() {
    return [this](uint32_t) {
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return UniqueFd();
      std::lock_guard<std::mutex> lock(mu_);
      threads_.emplace_back(Echo, UniqueFd(ends[1]));
      return UniqueFd(ends[0]);
    };
  }

 private:
  // libFuzzer's timer signal may interrupt any call: only an end or a real error stops the echo.
  static void Echo(UniqueFd fd) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t m = ::send(fd.get(), buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (m < 0 && errno == EINTR) continue;
        if (m <= 0) return;
        sent += m;
      }
    }
  }

  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// Opens each stream over a socket pair whose far end holds, already written, some bytes for the
// session to carry to the client, and for some streams has closed its writing side after them.
// Nothing runs on the far ends, so a session on one thread needs no other.
class PrimedStreams {
 public:
  vantle::yamux::StreamOpener Opener() {
    return [this](uint32_t id) {
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return UniqueFd();
      far_ends_.emplace_back(ends[1]);
      const std::string bytes(static_cast<size_t>(id % 4) * 1500, 'x');
      if (!bytes.empty()) {
        FUZZ_CHECK(::send(ends[1], bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(bytes.size()),
                   "a stream's bytes fit in its socket");
      }
      if (id % 3 == 0) ::shutdown(ends[1], SHUT_WR);
      return UniqueFd(ends[0]);
    };
  }

 private:
  std::vector<UniqueFd> far_ends_;
};

// Writes `input` in pieces of `piece` bytes while taking whatever the session writes, then closes
// the writing side and reads on until the session closes the connection. Returns what it read.
std::string Converse(int fd, std::string_view input, size_t piece) {
  std::string received;
  char buf[16384];
  bool write_open = true;
  for (;;) {
    pollfd p{fd, static_cast<short>(POLLIN | (write_open ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, -1) < 0) {
      FUZZ_CHECK(errno == EINTR, "poll on the connection");  // libFuzzer's timer interrupts it
      continue;
    }
    if (p.revents & POLLOUT) {
      const size_t size = std::min(input.size(), piece == 0 ? input.size() : piece);
      const ssize_t n = ::send(fd, input.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) input.remove_prefix(static_cast<size_t>(n));
      // A session that refused the input early may close before it is all sent.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) {
        ::shutdown(fd, SHUT_WR);
        write_open = false;
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return received;
      if (n > 0) received.append(buf, static_cast<size_t>(n));
    }
  }
}

// Largest input written whole before the session runs. What the session writes back (about twice
// the input at most, plus the streams' bytes) must fit in the socket's buffer, as nobody reads it
// until the session ends.
constexpr size_t kMaxWholeInput = 16 * 1024;

// Writes all of `input` and closes the writing side, runs the session to its end on this thread,
// then takes everything it wrote.
std::string ConverseWhole(int fd, std::string_view input, vantle::yamux::ServerSession& session,
                          vantle::yamux::SessionResult& result) {
  while (!input.empty()) {
    const ssize_t n = ::send(fd, input.data(), input.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    FUZZ_CHECK(n > 0, "the input fits in the socket's buffer");
    input.remove_prefix(static_cast<size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  result = session.Run();
  std::string received;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return received;
    received.append(buf, static_cast<size_t>(n));
  }
}

// The frames the session wrote; checks they are whole and valid.
std::vector<vantle::yamux::Header> FramesOf(std::string_view wire) {
  std::vector<vantle::yamux::Header> headers;
  while (!wire.empty()) {
    const auto parsed = vantle::yamux::ParseFrame(wire, std::numeric_limits<uint32_t>::max());
    FUZZ_CHECK(parsed.status == vantle::yamux::ParsedFrame::Status::kFrame,
               "the session writes whole, valid frames");
    headers.push_back(parsed.header);
    wire.remove_prefix(parsed.consumed);
  }
  return headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int ends[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
  UniqueFd client(ends[1]);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t piece = data[0];
  const bool whole = (piece == 0 || piece >= 32) && input.size() <= kMaxWholeInput;
  EchoStreams echo;
  PrimedStreams primed;
  vantle::yamux::ServerSession session(UniqueFd(ends[0]), whole ? primed.Opener() : echo.Opener(),
                                       {.max_streams = 4});
  vantle::yamux::SessionResult result;
  std::string output;
  if (whole) {
    output = ConverseWhole(client.get(), input, session, result);
  } else {
    std::thread runner([&] { result = session.Run(); });
    // At most 64 pieces, which keeps a long input from costing thousands of thread switches.
    output =
        Converse(client.get(), input, piece >= 32 ? 0 : std::max(piece, (input.size() + 63) / 64));
    runner.join();
  }

  const auto frames = FramesOf(output);
  if (result.end == vantle::yamux::SessionEnd::kProtocolError) {
    FUZZ_CHECK(!frames.empty() && frames.back().type == vantle::yamux::FrameType::kGoAway &&
                   frames.back().length ==
                       static_cast<uint32_t>(vantle::yamux::GoAwayCode::kProtocolError),
               "a protocol error ends with a protocol-error go-away");
  }
  FUZZ_CHECK(result.end != vantle::yamux::SessionEnd::kShutdown, "no shutdown was asked for");
  return 0;
}

// The server side of one multiplexed connection: it accepts the streams that the peer (the
// client) opens and carries each stream's bytes to and from a local descriptor, keeping to both
// sides' flow-control windows. Driven entirely by the one thread that calls Run; Shutdown may be
// called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/yamux/frame.h"
#include "internal/yamux/unique_fd.h"

namespace vantle::yamux {

class Stream;

// Gives the descriptor that carries a new stream's bytes; the session owns and closes it and
// makes it non-blocking. It must be a connected stream socket. An invalid descriptor refuses the
// stream (the peer gets a reset). Called on the session thread: keep it short.
using StreamOpener = std::function<UniqueFd(uint32_t stream_id)>;

struct SessionOptions {
  // Streams open at once; the peer's further opens are refused with a reset.
  size_t max_streams = 128;
  // Bytes queued for the connection above which the session stops reading new input.
  size_t output_high_water = size_t{1} << 20;
};

enum class SessionEnd {
  kPeerClosed,     // the peer closed or dropped the connection between frames
  kShutdown,       // Shutdown was called and the session drained; the peer was told go-away
  kProtocolError,  // the peer broke the protocol; it was sent a protocol-error go-away
  kIoError,        // reading or writing the connection failed, or it ended mid-frame
};

struct SessionResult {
  SessionEnd end = SessionEnd::kPeerClosed;
  std::string detail;  // what went wrong; empty for kPeerClosed and kShutdown
};

class ServerSession {
 public:
  // Takes `connection`, a connected stream socket. REQUIRES: `opener` is callable.
  ServerSession(UniqueFd connection, StreamOpener opener, SessionOptions options = {});
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // Serves the connection until the peer closes it, breaks the protocol, the connection fails or
  // Shutdown is called; then closes every stream's descriptor and the connection. Call once.
  SessionResult Run();

  // Ends the session: says go-away (normal) to the peer at once and takes no more streams, goes on
  // carrying what the local sides still write until every one has closed its end, then ends Run
  // with kShutdown; once `grace` has passed it ends regardless. Safe from any thread, before or
  // during Run; a later call may shorten the grace period.
  void Shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

 private:
  void PollOnce();
  int PollTimeoutMs() const;
  void BeginDrain();
  bool Drained() const;
  void ReadConnection();
  void FlushConnection();
  void HandleFrame(const Header& header, std::string_view payload);
  void HandleStreamFrame(const Header& header, std::string_view payload);
  bool AcceptStream(uint32_t id);
  void ServiceLocal(Stream& stream, short events, short revents);
  void ResetStream(uint32_t id);
  void End(SessionEnd end, std::string detail);
  void Finish();

  UniqueFd connection_;
  UniqueFd wake_;                             // eventfd that Shutdown signals
  std::atomic<int64_t> grace_ms_{INT64_MAX};  // the shortest grace period Shutdown was given
  StreamOpener opener_;
  SessionOptions options_;
  std::map<uint32_t, std::unique_ptr<Stream>> streams_;
  uint32_t last_stream_id_ = 0;          // highest id the peer has opened; ids only grow
  std::string input_;                    // bytes read from the connection, not yet a whole frame
  std::string output_;                   // frames queued for the connection
  std::optional<SessionResult> result_;  // set once the session is over
  // Set once Shutdown was seen: from then on no stream is taken and Run ends when drained.
  std::optional<std::chrono::steady_clock::time_point> drain_deadline_;
};

}  // namespace vantle::yamux

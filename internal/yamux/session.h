// The server side of one multiplexed connection: it accepts the streams that the peer (the
// client) opens and carries each stream's bytes to and from a local descriptor, keeping to both
// sides' flow-control windows. Driven entirely by the one thread that calls Run; Shutdown may be
// called from any thread.
#pragma once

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
  kShutdown,       // Shutdown was called; the peer was sent a normal go-away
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

  // Makes Run end promptly with kShutdown; safe from any thread, before or during Run.
  void Shutdown();

 private:
  void PollOnce();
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
  UniqueFd wake_;  // eventfd that Shutdown signals
  StreamOpener opener_;
  SessionOptions options_;
  std::map<uint32_t, std::unique_ptr<Stream>> streams_;
  uint32_t last_stream_id_ = 0;          // highest id the peer has opened; ids only grow
  std::string input_;                    // bytes read from the connection, not yet a whole frame
  std::string output_;                   // frames queued for the connection
  std::optional<SessionResult> result_;  // set once the session is over
};

}  // namespace vantle::yamux

// Multiplexed connections on the plugin's socket: the first connection accepted runs as a yamux
// server session on a thread of its own, and each stream that the peer opens inside it reaches the
// RPC server as if it had been accepted on the socket (so the server runs its TLS handshake on
// every stream). Later connections go to the RPC server unchanged. Accept is called from the
// accept thread only; StopHandingOver and Close from the main thread once accepting has stopped.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/plugin/accept_loop.h"
#include "internal/yamux/session.h"
#include "internal/yamux/unique_fd.h"

namespace vantle::plugin {

class Multiplexer {
 public:
  // `serve` hands one connection to the RPC server: an accepted one, or a stream's local end.
  explicit Multiplexer(ConnectionSink serve);
  // Closes without a grace period unless Close was called.
  ~Multiplexer();
  Multiplexer(const Multiplexer&) = delete;
  Multiplexer& operator=(const Multiplexer&) = delete;

  // The accept loop's sink: the first connection becomes the session, later ones are served.
  void Accept(int fd);

  // The RPC server is about to stop: a stream opened from now on is closed at once instead of
  // reaching a server that would no longer take it. Idempotent.
  void StopHandingOver();

  // Whether the first connection became a session. REQUIRES: accepting has stopped.
  bool HasSession() const { return thread_.joinable(); }

  // Ends the session: the peer is told go-away at once, and what the streams still carry drains
  // for up to `grace`. Waits for the session's thread. Idempotent; nothing to do without a session.
  void Close(std::chrono::milliseconds grace);

 private:
  // On the session thread: one stream's local end, for the RPC server.
  void HandOver(yamux::UniqueFd fd);
  // The session thread: runs the session and logs how a failed one ended.
  void RunSession();

  ConnectionSink serve_;
  std::mutex mu_;
  bool handing_over_ = true;  // guarded by mu_; also keeps serve_ from racing the server's stop
  // Both set by Accept before the thread starts, and read by Close only after accepting stopped.
  std::unique_ptr<yamux::ServerSession> session_;
  std::thread thread_;
};

}  // namespace vantle::plugin

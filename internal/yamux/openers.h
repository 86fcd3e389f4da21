// Ready-made ways to give a server session's streams a local end: a socket pair whose other end
// is handed to a server, or a fresh connection to a Unix socket (a bridge to a listener that does
// its own TLS). The openers they return run on the session thread; they are as thread-safe as the
// callbacks they wrap.
#pragma once

#include <functional>
#include <string>

#include "internal/yamux/session.h"
#include "internal/yamux/unique_fd.h"

namespace vantle::yamux {

// Makes a non-blocking, close-on-exec socket pair per stream, hands one end to `serve` (say, for
// grpc::AddInsecureChannelFromFd) and gives the session the other.
StreamOpener SocketPairOpener(std::function<void(UniqueFd)> serve);

// Connects to the Unix socket at `path` for each stream, so that the stream's bytes reach
// whatever listens there unchanged (mutual TLS then runs end to end inside the stream). The
// connect may wait while that listener's backlog is full.
StreamOpener UnixSocketOpener(std::string path);

}  // namespace vantle::yamux

// A Unix socket listener in front of a YamuxClient: each connection made to it becomes a new
// stream of the client, its bytes carried both ways, so that an ordinary client (a gRPC channel
// with TLS, an OpenSSL handshake) speaks through a stream. One thread accepts; one owner makes and
// ends it.
#pragma once

#include <string>
#include <thread>

#include "internal/yamux/unique_fd.h"
#include "tests/support/yamux_client.h"

namespace vantle::testsupport {

class YamuxEntrance {
 public:
  // Listens at `path` at once. REQUIRES: `client` outlives this.
  YamuxEntrance(YamuxClient& client, std::string path);
  // Stops accepting and removes the socket file; the streams opened go on until the client ends.
  ~YamuxEntrance();
  YamuxEntrance(const YamuxEntrance&) = delete;
  YamuxEntrance& operator=(const YamuxEntrance&) = delete;

  bool listening() const { return listener_.valid(); }
  const std::string& path() const { return path_; }

 private:
  void AcceptLoop();

  YamuxClient& client_;
  std::string path_;
  yamux::UniqueFd listener_;
  std::thread acceptor_;
};

}  // namespace vantle::testsupport

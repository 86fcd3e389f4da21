// A forwarding HTTP proxy on an ephemeral 127.0.0.1 port, for tests of proxy selection: it takes
// absolute-form requests ("GET http://name:port/path") and CONNECT tunnels, sends every one to
// 127.0.0.1 on the port named (so made-up host names work), and records what it saw. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/http_message.h"
#include "tests/support/loopback_listener.h"

namespace vantle::testsupport {

class TestProxy {
 public:
  TestProxy();
  ~TestProxy();

  uint16_t port() const { return listener_.port(); }
  // "http://127.0.0.1:PORT", the form a proxy variable takes.
  std::string Url() const;
  // The requests (and CONNECT requests) received so far, in order.
  std::vector<HttpRequest> requests() const;

 private:
  void Serve(int fd);
  void Tunnel(int client_fd, Stream& client, const HttpRequest& request);
  void Forward(int client_fd, Stream& client, const HttpRequest& request);

  mutable std::mutex mu_;
  std::vector<HttpRequest> requests_;
  LoopbackListener listener_;  // last: its threads use the fields above
};

}  // namespace vantle::testsupport

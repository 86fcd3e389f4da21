// An HTTP/2 server over TLS (ALPN "h2" only) on an ephemeral 127.0.0.1 port, for tests of what
// only HTTP/2 carries, such as header blocks split over many frames. Each request's path picks a
// whole answer; nghttp2's server session frames it. Connections are served on threads of their
// own, as TestServer's are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/loopback_listener.h"
#include "tests/support/stream.h"

namespace vantle::testsupport {

class Http2TestServer {
 public:
  struct Answer {
    int status = 200;
    // Names in lower case, as HTTP/2 has them.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
  };
  using Handler = std::function<Answer(const std::string& path)>;

  Http2TestServer(Handler handler, const TlsIdentity& tls);
  ~Http2TestServer();

  uint16_t port() const { return listener_.port(); }
  // "https://HOST:PORT" then `path`.
  std::string Url(std::string_view path, std::string_view host = "localhost") const;

 private:
  void Serve(int fd);

  Handler handler_;
  TlsServerContext tls_;
  LoopbackListener listener_;  // last: its threads use everything above
};

}  // namespace vantle::testsupport

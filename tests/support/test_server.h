// A scriptable HTTP/1.1 server on an ephemeral 127.0.0.1 port, plain or TLS, for tests: each
// request goes to the test's handler, which answers as it likes (status, headers, body, gzip,
// redirects, delays, a body dripped out, a reset). Records every request and connection.
// Thread-safe: connections are served on threads of their own, so handlers may run concurrently.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_message.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/stream.h"

namespace vantle::testsupport {

class TestServer;

// One request being answered; valid only inside the handler.
class Exchange {
 public:
  const HttpRequest& request() const { return request_; }
  // Sends a whole answer with Content-Length (and "Connection: close" when the client asked it).
  void Respond(int status, std::string_view body, const HeaderList& headers = {});
  // Sends bytes as they are: a partial or malformed answer, or the next drop of a drip.
  bool Write(std::string_view bytes);
  // Waits; false when the server stopped meanwhile.
  bool Sleep(std::chrono::milliseconds duration);
  // Waits until the client closes its side of the connection (true), the time runs out or the
  // server stops (false).
  bool WaitForClientClose(std::chrono::milliseconds limit);
  // Waits until the client has read everything written to it so far (true), the time runs out or
  // the server stops (false).
  bool WaitForClientToRead(std::chrono::milliseconds limit);
  // Ends the connection with a TCP reset once the handler returns.
  void Reset();
  // Ends the connection once the handler returns.
  void Close() { close_ = true; }

 private:
  friend class TestServer;
  Exchange(TestServer& server, Stream& stream, HttpRequest request)
      : server_(server), stream_(stream), request_(std::move(request)) {}

  TestServer& server_;
  Stream& stream_;
  HttpRequest request_;
  bool close_ = false;
};

class TestServer {
 public:
  using Handler = std::function<void(Exchange&)>;

  // Serves TLS when `tls` is given.
  explicit TestServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
  ~TestServer();

  uint16_t port() const { return listener_.port(); }
  // "http://127.0.0.1:PORT" (https for TLS), another host name if given, then `path`.
  std::string Url(std::string_view path = "", std::string_view host = "127.0.0.1") const;
  // Every request received so far, in order.
  std::vector<HttpRequest> requests() const;
  // Connections accepted so far (a TLS one counts even if its handshake failed).
  int connections() const { return listener_.connections(); }
  // Stops serving: blocked handlers' waits end. The destructor does it too.
  void Stop();

 private:
  friend class Exchange;
  void Serve(int fd);
  bool SleepFor(std::chrono::milliseconds duration);

  Handler handler_;
  std::unique_ptr<TlsServerContext> tls_;
  mutable std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  std::vector<HttpRequest> requests_;
  LoopbackListener listener_;  // last: its threads use everything above
};

}  // namespace vantle::testsupport

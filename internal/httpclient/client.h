// The process-wide HTTP client: sends GET requests over libcurl, follows redirects, goes through
// the proxy the environment names and reads whole bodies. Thread-safe: any number of threads may
// call Do at once, and their requests share the idle connections. Nothing is initialised or
// started until the first request (libcurl, the transfer thread, the proxy settings), and the
// trusted certificates not until the first request that speaks TLS.
#pragma once

#include <absl/status/statusor.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "internal/httpclient/client_log.h"
#include "internal/httpclient/proxy_config.h"
#include "internal/httpclient/request.h"
#include "internal/httpclient/response.h"
#include "internal/httpclient/tls_roots.h"
#include "internal/httpclient/transfer.h"
#include "internal/httpclient/trust_store.h"
#include "internal/posix/environment.h"

namespace vantle::httpclient {

struct ClientOptions {
  ProxyConfig proxy;
  TlsRoots roots;
  std::chrono::milliseconds connect_timeout{30000};        // name resolution and TCP connect
  std::chrono::milliseconds tls_handshake_timeout{10000};  // from the first TLS record sent
  HandshakeClock handshake_clock = std::chrono::steady_clock::now;  // what times the handshake
  TrustSourceFinder find_trust_sources = FindTrustSources;          // what looks for the CAs

  // Proxy and TLS settings from the environment, default time limits.
  static ClientOptions FromEnvironment(const posix::Getenv& getenv);
};

class Client {
 public:
  // The options are read from the process environment at the first request.
  Client();
  // Fixed options, for tests and tools.
  explicit Client(ClientOptions options);
  // Ends the transfer thread and closes the idle connections. REQUIRES: no Do call in progress.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The process's client, made on first use and never destroyed before exit.
  static Client& Default();

  // Sends the request, follows redirects and reads the body within the request's limits. Fails
  // with `Get "URL": cause` when no final response arrives (Cancelled once the request's signal
  // fired, Unavailable when the server could not be reached or did not answer in full,
  // InvalidArgument for a request that cannot be sent, OutOfRange when the body of an answer held
  // whole grew past BodyLimits::max_bytes); a body cut short is still a response. Tells the
  // request's logger, at DEBUG, each request sent, each redirect followed and the outcome.
  absl::StatusOr<Response> Do(const Request& request);

 private:
  struct Engine;  // what the first request sets up: libcurl, the settings, the transfer loop

  Engine& StartEngine();
  // The chain of requests that Do makes, up to its final answer or failure.
  absl::StatusOr<Response> Exchange(const Request& request, const ExchangeLog& log);
  // One request of a chain: the checks that precede sending, then the transfer.
  HopOutcome Send(const Request& request, const url::Url& url, const std::vector<Header>& headers,
                  const ExchangeLog& log);

  std::optional<ClientOptions> preset_;
  std::once_flag started_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace vantle::httpclient

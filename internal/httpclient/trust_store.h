// The certificates that TLS servers and HTTPS proxies are verified against, as one OpenSSL store
// (certificate_store.h) that every connection of a client shares. Nothing is read until a request
// that speaks TLS awaits the store, so a client that only speaks plain HTTP never opens a
// certificate file. The store is then made once, on a thread of its own: the transfer thread never
// waits on the file system, and a request cancelled while the certificates load ends at once, the
// load going on for the requests after it. Thread-safe.
#pragma once

#include <absl/status/status.h>
#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <optional>

#include "internal/cancel/signal.h"
#include "internal/httpclient/tls_roots.h"
#include "internal/httpclient/trust_sources.h"
#include "internal/logging/logger.h"

namespace vantle::httpclient {

// Looks for the certificates: FindTrustSources, or a stand-in that a test holds up or makes fail.
using TrustSourceFinder = std::function<TrustSources(const TlsRoots&)>;

class TrustStore {
 public:
  explicit TrustStore(TlsRoots roots, TrustSourceFinder find = FindTrustSources);
  // A load still under way goes on, and cleans up after itself.
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Waits until the store is ready, first starting its load unless it is made or under way; the
  // load started here tells `log` (if any) where the certificates came from. OK once the store is
  // ready; Cancelled when `cancel` fires first; Unavailable, saying that the trusted certificates
  // could not be loaded and why, when the load waited for failed (the next call starts another).
  absl::Status Await(const cancel::SignalPtr& cancel, const std::optional<logging::Logger>& log);

  // Makes `ssl_context` verify peers against the store. False while the store is not ready (no
  // Await has returned OK). Never throws, so that libcurl's callbacks may call it.
  bool UseIn(SSL_CTX* ssl_context) const noexcept;

 private:
  struct Load;  // shared with the thread that makes the store, which may outlive this
  std::shared_ptr<Load> load_;
};

}  // namespace vantle::httpclient

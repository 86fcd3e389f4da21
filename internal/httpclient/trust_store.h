// The certificates that TLS servers and HTTPS proxies are verified against, as one OpenSSL store
// (certificate_store.h) that every connection of a client shares. Nothing is read until the first
// TLS connection asks for the store, so a client that only speaks plain HTTP never opens a
// certificate file. Then the certificates are looked for (trust_sources.h) and the store made
// over them. Thread-safe.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <mutex>

#include "internal/httpclient/tls_roots.h"
#include "internal/logging/logger.h"

namespace vantle::httpclient {

class TrustStore {
 public:
  explicit TrustStore(TlsRoots roots);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Makes `ssl_context` verify peers against the store. The first call makes it and tells `log`
  // (if any) where its certificates came from. False when the store could not be made.
  bool UseIn(SSL_CTX* ssl_context, const logging::Logger* log);

 private:
  X509_STORE* Make(const logging::Logger* log);

  TlsRoots roots_;
  std::once_flag made_;
  X509_STORE* store_ = nullptr;
};

}  // namespace vantle::httpclient

#include "internal/httpclient/trust_store.h"

#include "internal/httpclient/certificate_store.h"
#include "internal/httpclient/client_log.h"
#include "internal/httpclient/trust_sources.h"

namespace vantle::httpclient {

TrustStore::TrustStore(TlsRoots roots) : roots_(std::move(roots)) {}

TrustStore::~TrustStore() { X509_STORE_free(store_); }

bool TrustStore::UseIn(SSL_CTX* ssl_context, const logging::Logger* log) {
  std::call_once(made_, [this, log] { store_ = Make(log); });
  if (store_ == nullptr || !X509_STORE_up_ref(store_)) return false;
  SSL_CTX_set_cert_store(ssl_context, store_);
  return true;
}

X509_STORE* TrustStore::Make(const logging::Logger* log) {
  TrustSources sources = FindTrustSources(roots_);
  if (log != nullptr) LogTrustSources(*log, sources);
  return NewCertificateStore(std::move(sources.ders), std::move(sources.hashed_dirs));
}

}  // namespace vantle::httpclient

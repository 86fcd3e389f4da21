#include "internal/httpclient/trust_store.h"

#include "internal/httpclient/client_log.h"
#include "internal/httpclient/trust_sources.h"

namespace vantle::httpclient {
namespace {

// An OpenSSL lookup over a CertificateIndex. Like OpenSSL's own directory lookup, it adds the
// certificates it finds to the store, where the verifier then finds them (and any other of the
// same name), and hands back one that the store holds.
int IndexLookupBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                         X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  auto* index = static_cast<const CertificateIndex*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  bool added = false;
  for (const X509Ptr& certificate : index->Find(name)) {
    added = X509_STORE_add_cert(store, certificate.get()) == 1 || added;
  }
  if (!added || !X509_STORE_lock(store)) return 0;
  X509_OBJECT* held =
      X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* certificate = held ? X509_OBJECT_get0_X509(held) : nullptr;
  X509_STORE_unlock(store);
  // The caller takes its own reference on what `ret` holds: the one set1 takes is given back, as
  // the store keeps the certificate alive.
  if (certificate == nullptr || !X509_OBJECT_set1_X509(ret, certificate)) return 0;
  X509_free(certificate);
  return 1;
}

X509_LOOKUP_METHOD* IndexLookupMethod() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("vantle certificate index");
    if (m != nullptr) X509_LOOKUP_meth_set_get_by_subject(m, IndexLookupBySubject);
    return m;
  }();
  return method;
}

}  // namespace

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
  index_ = std::make_unique<CertificateIndex>(std::move(sources.ders));

  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  bool ok = true;
  if (index_->size() > 0) {
    X509_LOOKUP_METHOD* method = IndexLookupMethod();
    X509_LOOKUP* lookup = method ? X509_STORE_add_lookup(store, method) : nullptr;
    ok = lookup != nullptr && X509_LOOKUP_set_method_data(lookup, index_.get());
  }
  if (ok && !sources.hashed_dirs.empty()) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    for (const std::string& dir : sources.hashed_dirs) {
      ok = ok && lookup != nullptr && X509_LOOKUP_add_dir(lookup, dir.c_str(), X509_FILETYPE_PEM);
    }
  }
  // Trusted certificates first, and any of them may end a chain (an intermediate as well as a
  // root), as libcurl sets up its own stores.
  ok = ok && X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  if (!ok) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace vantle::httpclient

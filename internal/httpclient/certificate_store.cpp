#include "internal/httpclient/certificate_store.h"

#include <iterator>
#include <memory>

#include "internal/httpclient/certificate_index.h"
#include "internal/httpclient/hashed_directories.h"

namespace vantle::httpclient {
namespace {

// Where the lookup finds certificates; the lookup owns it.
struct Candidates {
  Candidates(std::vector<std::string> ders, std::vector<std::string> hashed_dirs)
      : index(std::move(ders)), hashed(std::move(hashed_dirs)) {}
  CertificateIndex index;
  HashedDirectories hashed;
};

// Every certificate of `name`, from the index and the hashed directories alike. Called by OpenSSL
// while it verifies a chain, on the transfer thread: nothing may be thrown through it.
std::vector<X509Ptr> FindAll(Candidates& candidates, const X509_NAME* name) noexcept {
  try {
    std::vector<X509Ptr> found = candidates.index.Find(name);
    std::vector<X509Ptr> hashed = candidates.hashed.Find(name);
    found.insert(found.end(), std::make_move_iterator(hashed.begin()),
                 std::make_move_iterator(hashed.end()));
    return found;
  } catch (...) {
    // Out of memory: no issuer is found, and the verification fails as it would without one.
    return {};
  }
}

// Like OpenSSL's own directory lookup, it adds the certificates it finds to the store, where the
// verifier then finds them, and hands back one that the store holds.
int LookUpBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                    X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  auto* candidates = static_cast<Candidates*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  bool added = false;
  for (const X509Ptr& certificate : FindAll(*candidates, name)) {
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

void FreeCandidates(X509_LOOKUP* lookup) {
  delete static_cast<Candidates*>(X509_LOOKUP_get_method_data(lookup));
}

X509_LOOKUP_METHOD* LookupMethod() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("vantle trusted certificates");
    if (m != nullptr) {
      X509_LOOKUP_meth_set_get_by_subject(m, LookUpBySubject);
      X509_LOOKUP_meth_set_free(m, FreeCandidates);
    }
    return m;
  }();
  return method;
}

}  // namespace

X509_STORE* NewCertificateStore(std::vector<std::string> ders,
                                std::vector<std::string> hashed_dirs) {
  auto candidates = std::make_unique<Candidates>(std::move(ders), std::move(hashed_dirs));
  X509_LOOKUP_METHOD* method = LookupMethod();
  X509_STORE* store = method ? X509_STORE_new() : nullptr;
  X509_LOOKUP* lookup = store ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr ||
      !X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN)) {
    X509_STORE_free(store);
    return nullptr;
  }
  // The lookup's from here on, freed with the store (setting the data cannot fail).
  X509_LOOKUP_set_method_data(lookup, candidates.release());
  return store;
}

}  // namespace vantle::httpclient

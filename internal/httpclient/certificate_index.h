// CA certificates indexed by subject name, made from DER without decoding the certificates: only
// each subject name is decoded, to the hash under which OpenSSL looks names up. A certificate is
// decoded when a lookup asks for its subject. Immutable once made: safe to share between threads.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::httpclient {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The hash under which OpenSSL looks `name` up (X509_NAME_hash_ex); nothing when it cannot be had.
std::optional<unsigned long> SubjectNameHash(const X509_NAME* name);

// The DER certificate decoded, when it decodes and its subject equals `name`; null otherwise.
X509Ptr DecodeIfSubject(std::string_view der, const X509_NAME* name);

class CertificateIndex {
 public:
  // Indexes the DER certificates; one whose subject cannot be read is left out.
  explicit CertificateIndex(std::vector<std::string> ders);

  size_t size() const { return entries_.size(); }

  // The certificates whose subject equals `name`, each decoded afresh; those that do not decode
  // are left out.
  std::vector<X509Ptr> Find(const X509_NAME* name) const;

 private:
  struct Entry {
    unsigned long subject_hash;
    std::string der;
  };
  std::vector<Entry> entries_;  // sorted by subject_hash
};

}  // namespace vantle::httpclient

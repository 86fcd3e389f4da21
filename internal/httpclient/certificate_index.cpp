/*
 * Keeps DER certificates sorted by a hash of their subject, so that a lookup decodes only those
 * whose hash matches. The constructor and Find both hash through SubjectNameHash, which makes
 * stored and sought values comparable. The hash only narrows the search: DecodeIfSubject then
 * compares the names themselves.
 */
#include "internal/httpclient/certificate_index.h"

#include <algorithm>
#include <optional>

#include "internal/httpclient/certificate_subject.h"

namespace vantle::httpclient {
namespace {

std::optional<unsigned long> SubjectHash(std::string_view der) {
  std::optional<std::string_view> subject = CertificateSubject(der);
  if (!subject) return std::nullopt;
  auto* p = reinterpret_cast<const unsigned char*>(subject->data());
  X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(subject->size()));
  if (name == nullptr) return std::nullopt;
  std::optional<unsigned long> hash = SubjectNameHash(name);
  X509_NAME_free(name);
  return hash;
}

}  // namespace

std::optional<unsigned long> SubjectNameHash(const X509_NAME* name) {
  int ok = 0;
  // Failure is told by ok, not by the value, as zero may be a real hash.
  unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  if (!ok) return std::nullopt;
  return hash;
}

X509Ptr DecodeIfSubject(std::string_view der, const X509_NAME* name) {
  auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!certificate || X509_NAME_cmp(X509_get_subject_name(certificate.get()), name) != 0) {
    return nullptr;
  }
  return certificate;
}

CertificateIndex::CertificateIndex(std::vector<std::string> ders) {
  entries_.reserve(ders.size());
  for (std::string& der : ders) {
    if (std::optional<unsigned long> hash = SubjectHash(der)) {
      // The hash is a plain number that keeps no view of der, so der can be moved.
      entries_.push_back({*hash, std::move(der)});
    }
  }
  // Stable, so certificates with equal hashes keep their given order, which Find preserves.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.subject_hash < b.subject_hash; });
}

std::vector<X509Ptr> CertificateIndex::Find(const X509_NAME* name) const {
  std::vector<X509Ptr> found;
  std::optional<unsigned long> hash = SubjectNameHash(name);
  if (!hash) return found;
  // Needs the same ordering as the sort. With hashes 3, 7, 7, 9, seeking 7 yields the middle two
  // and seeking 8 an empty range.
  auto [first, last] = std::equal_range(
      entries_.begin(), entries_.end(), Entry{*hash, {}},
      [](const Entry& a, const Entry& b) { return a.subject_hash < b.subject_hash; });
  for (auto it = first; it != last; ++it) {
    // Equal hashes may still be different names.
    if (X509Ptr certificate = DecodeIfSubject(it->der, name))
      found.push_back(std::move(certificate));
  }
  return found;
}

}  // namespace vantle::httpclient

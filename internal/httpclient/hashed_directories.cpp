#include "internal/httpclient/hashed_directories.h"

#include <fcntl.h>

#include <cstdio>
#include <optional>

#include "internal/httpclient/ca_file.h"
#include "internal/text/pem_blocks.h"

namespace vantle::httpclient {

HashedDirectories::HashedDirectories(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}

std::vector<X509Ptr> HashedDirectories::Find(const X509_NAME* name) {
  std::vector<X509Ptr> found;
  std::optional<unsigned long> hash = SubjectNameHash(name);
  if (!hash || dirs_.empty()) return found;
  std::lock_guard lock(mu_);
  auto it = read_.find(*hash);
  if (it == read_.end()) it = read_.emplace(*hash, ReadFiles(*hash)).first;
  // Equal hashes may still be different names.
  for (const std::string& der : it->second) {
    if (X509Ptr certificate = DecodeIfSubject(der, name)) found.push_back(std::move(certificate));
  }
  return found;
}

std::vector<std::string> HashedDirectories::ReadFiles(unsigned long hash) const {
  std::vector<std::string> ders;
  for (const std::string& dir : dirs_) {
    // The names of a hash are numbered from 0 with no gap, as OpenSSL looks for them: the first
    // that cannot be opened ends them. One that is there but cannot be read (a FIFO, a file too
    // large) is passed for the next.
    for (int suffix = 0;; ++suffix) {
      char name[32];
      std::snprintf(name, sizeof name, "/%08lx.%d", hash, suffix);
      CaFile file(AT_FDCWD, (dir + name).c_str());
      if (!file.opened()) break;
      if (std::optional<std::string> text = file.Read()) {
        for (std::string& der : text::PemCertificateDers(*text)) ders.push_back(std::move(der));
      }
    }
  }
  return ders;
}

}  // namespace vantle::httpclient

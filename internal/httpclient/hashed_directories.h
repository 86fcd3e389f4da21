// The certificates of directories laid out as `openssl rehash` leaves them, each file named after
// the hash of its certificate's subject ("1a2b3c4d.0", then ".1" and on for more of one hash),
// found by subject name when a chain needs one. The files of a hash are read the first time a name
// of that hash is asked for, each as ca_file.h reads a CA file (so that a FIFO there cannot block
// the verification that waits on it, as OpenSSL's own directory lookup would), and what they hold
// is kept: no file is read twice, and a directory is never read whole. Thread-safe.
#pragma once

#include <openssl/x509.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/httpclient/certificate_index.h"

namespace vantle::httpclient {

class HashedDirectories {
 public:
  explicit HashedDirectories(std::vector<std::string> dirs);
  HashedDirectories(const HashedDirectories&) = delete;
  HashedDirectories& operator=(const HashedDirectories&) = delete;

  // The certificates whose subject equals `name`, from every directory in order, each decoded
  // afresh; those that do not decode are left out. May throw std::bad_alloc, after which the
  // files of the name's hash are read again the next time.
  std::vector<X509Ptr> Find(const X509_NAME* name);

 private:
  // The DER certificates of every file of `hash`, directory after directory.
  std::vector<std::string> ReadFiles(unsigned long hash) const;

  const std::vector<std::string> dirs_;
  std::mutex mu_;                                           // guards read_
  std::map<unsigned long, std::vector<std::string>> read_;  // what the files of each hash held
};

}  // namespace vantle::httpclient

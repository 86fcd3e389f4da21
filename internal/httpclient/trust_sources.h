// Finding the CA certificates on disk, which the trust store does at the first TLS connection:
// the bundle (SSL_CERT_FILE, else the first system bundle that can be read and holds a
// certificate), then the directories (SSL_CERT_DIR's, else the system ones). A directory with
// OpenSSL's hash names is left to the lookup by name, which opens only the file a chain needs;
// the files of a directory without them are read whole, and so are those of an SSL_CERT_DIR
// directory that no hash name reaches. Each file is read as ca_file.h reads it (never blocking,
// regular files only, none past 16 MiB). No file is read twice, and a file that holds no
// certificate adds nothing. A location that cannot be read is passed over for the next. A
// function of the file system: safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "internal/httpclient/tls_roots.h"

namespace vantle::httpclient {

// A location that could not be used, and why.
struct PassedOver {
  std::string path;
  // The system's words ("No such file or directory"), "not a regular file", "larger than 16777216
  // bytes", or "holds no certificate".
  std::string reason;
  std::string variable;  // "SSL_CERT_FILE" or "SSL_CERT_DIR" when it named the location, else ""
};

// What was found, and where.
struct TrustSources {
  std::string bundle;              // the bundle read; "" when none could be
  size_t bundle_certificates = 0;  // how many of `ders`, from the first, are the bundle's
  // The DER certificates read up front: the bundle's, then those of directory files read whole.
  std::vector<std::string> ders;
  std::vector<std::string> dirs;         // the directories that could be read, each once
  std::vector<std::string> hashed_dirs;  // those of `dirs` that hold OpenSSL's "<hash>.N" names
  // Every location a variable named that could not be used, every system location that exists
  // but could not be used (a system location that does not exist is no news), and every file of a
  // directory read whole that could not be read.
  std::vector<PassedOver> passed_over;
};

// Looks where `roots` say, reading the bundle and the files of unhashed directories.
TrustSources FindTrustSources(const TlsRoots& roots);

}  // namespace vantle::httpclient

// Where the certificates a TLS server is verified against are looked for. SSL_CERT_FILE names a
// PEM file that replaces the system bundles, and SSL_CERT_DIR colon-separated directories whose
// PEM files, named as they may be, replace the system directories. Where they are unset, the
// places Linux distributions keep their trust store: the first of the system bundles that can be
// read, then every system directory. Immutable once made: safe to share between threads.
#pragma once

#include <string>
#include <vector>

#include "internal/posix/environment.h"

namespace vantle::httpclient {

// The system bundles, in the order they are tried: Debian and Ubuntu, Fedora and RHEL 6,
// openSUSE, OpenELEC, RHEL 7 and later, Alpine.
inline constexpr const char* kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};
// The system directories, hashed or not; every one of them is used.
inline constexpr const char* kSystemCertDirs[] = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

struct TlsRoots {
  std::string cert_file;               // "" for the system bundles
  std::vector<std::string> cert_dirs;  // empty for the system directories
  // Put in front of every system path: "" on a real system, a folder laid out like one in tests.
  std::string system_root;

  // From SSL_CERT_FILE and SSL_CERT_DIR.
  static TlsRoots FromEnvironment(const posix::Getenv& getenv);
};

}  // namespace vantle::httpclient

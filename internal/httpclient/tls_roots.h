// Where the certificates a TLS server is verified against come from. By default the system's
// roots: its bundle and its hashed certificate directory. SSL_CERT_FILE names a PEM file that
// replaces the system bundle, and SSL_CERT_DIR colon-separated directories whose PEM files, named
// as they may be, replace the system directory. Immutable once made: safe to share between
// threads.
#pragma once

#include <string>
#include <vector>

#include "internal/httpclient/environment.h"

namespace vantle::httpclient {

inline constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
inline constexpr const char* kSystemCertDir = "/etc/ssl/certs";

struct TlsRoots {
  std::string cert_file;               // "" for the system bundle
  std::vector<std::string> cert_dirs;  // empty for the system directory

  // From SSL_CERT_FILE and SSL_CERT_DIR.
  static TlsRoots FromEnvironment(const Getenv& getenv);
};

// The roots as files to read whole and directories to search by name: a hashed directory lets
// OpenSSL open only the file that holds the certificate it looks for.
struct TrustSources {
  std::vector<std::string> files;        // PEM files, every certificate of which is trusted
  std::vector<std::string> hashed_dirs;  // searched through OpenSSL's "<subject hash>.N" names
};

// Looks at the directories that the roots name (not at the files in them). Unreadable files and
// directories count as empty.
TrustSources ResolveTrustSources(const TlsRoots& roots);

// Whether OpenSSL's hash names reach every file of `dir`: each entry either has such a name or is
// the target of a link in `dir` that has one. A file holding several certificates never gets a
// hash name, so a directory with a bundle in it is not hashed.
bool IsHashedDirectory(const std::string& dir);

}  // namespace vantle::httpclient

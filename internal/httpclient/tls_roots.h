// The certificates a TLS server is verified against. By default the system's roots; SSL_CERT_FILE
// names a PEM file that replaces the system bundle and SSL_CERT_DIR colon-separated directories
// whose PEM files replace the system directory (libcurl ignores both variables, and OpenSSL's own
// directory lookup would need hashed file names, so the directories are read here).
// Immutable once made: safe to share between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/httpclient/environment.h"

namespace vantle::httpclient {

struct TlsRoots {
  std::string cert_file;               // "" for the system bundle
  std::vector<std::string> cert_dirs;  // empty for the system directory

  // From SSL_CERT_FILE and SSL_CERT_DIR.
  static TlsRoots FromEnvironment(const Getenv& getenv);
};

// What libcurl is told, in the shape of its options.
struct CurlTrust {
  std::optional<std::string> ca_file;  // CURLOPT_CAINFO; unset keeps libcurl's default
  std::optional<std::string> ca_blob;  // CURLOPT_CAINFO_BLOB (PEM text); overrides ca_file
  bool no_ca_path = false;             // clear CURLOPT_CAPATH
};

// Reads the files that the roots name. `default_bundle` is libcurl's own CA file, used beside
// SSL_CERT_DIR when SSL_CERT_FILE is unset. Unreadable files and directories are skipped.
CurlTrust PrepareTrust(const TlsRoots& roots, std::string_view default_bundle);

// The CERTIFICATE blocks of a PEM text, each ending in a line feed; everything else is dropped.
std::string PemCertificates(std::string_view pem);

}  // namespace vantle::httpclient

/*
 * Reads both variables and splits the directory list at its colons.
 */
#include "internal/httpclient/tls_roots.h"

namespace vantle::httpclient {

TlsRoots TlsRoots::FromEnvironment(const posix::Getenv& getenv) {
  TlsRoots roots;
  roots.cert_file = getenv("SSL_CERT_FILE");
  std::string dirs = getenv("SSL_CERT_DIR");
  for (size_t begin = 0; !dirs.empty() && begin <= dirs.size();) {
    size_t colon = dirs.find(':', begin);
    if (colon == std::string::npos) colon = dirs.size();
    // Empty pieces are dropped: "/a::/b" gives "/a" and "/b", and ":" alone gives no directory.
    if (colon > begin) roots.cert_dirs.push_back(dirs.substr(begin, colon - begin));
    begin = colon + 1;
  }
  return roots;
}

}  // namespace vantle::httpclient

// The OpenSSL store that peers are verified against, over the certificates found on disk
// (trust_sources.h): those read up front, indexed by subject (certificate_index.h), and those of
// hashed directories, read when a chain first needs their subject (hashed_directories.h). The
// store asks one lookup of its own for a subject it does not hold yet, which adds every
// certificate of that name, from both, before it answers: OpenSSL asks a store's lookups only
// until one finds something, and none once the store holds a certificate of the name, so each CA
// of a name, wherever it was found, is a candidate issuer only if all go in at once. The store is
// safe to share between threads, as OpenSSL's stores are.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

namespace vantle::httpclient {

// A store over the DER certificates `ders` and the hashed directories `hashed_dirs`, which trusts
// them first and lets any of them end a chain (an intermediate as well as a root), as libcurl sets
// up its own stores; the caller owns it. Null when OpenSSL cannot make it. May throw
// std::bad_alloc.
X509_STORE* NewCertificateStore(std::vector<std::string> ders,
                                std::vector<std::string> hashed_dirs);

}  // namespace vantle::httpclient

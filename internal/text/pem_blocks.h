// PEM blocks read as Go's encoding/pem reads them, so that PLUGIN_CLIENT_CERT and the trusted CA
// files yield the same certificates here as in a Go program: a block that does not decode is
// skipped from its BEGIN line on and the search goes on after that line (OpenSSL's reader would
// instead take a block whose body runs into the next one). Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle::text {

struct PemBlock {
  std::string type;          // the text between "-----BEGIN " and "-----"
  bool has_headers = false;  // "Key: value" lines came before the body
  std::string bytes;         // the body, base64-decoded
};

// Every block of `text`, in order.
std::vector<PemBlock> DecodePemBlocks(std::string_view text);

// The DER encodings of the certificates of `text`, in order: the bodies of its CERTIFICATE blocks
// without headers, as Go's certificate pool takes them. Empty bodies and every other block are
// skipped.
std::vector<std::string> PemCertificateDers(std::string_view text);

}  // namespace vantle::text

// PEM blocks read as Go's encoding/pem reads them, so that PLUGIN_CLIENT_CERT and the trusted CA
// files yield the same certificates here as in a Go program: a block that does not decode is
// skipped and the search goes on after it (OpenSSL's reader would instead take a block whose body
// runs into the next one). Where Go looks for a block's END line from its BEGIN line to the end of
// the text, here a BEGIN line met first ends the block there and opens the next: the blocks found
// are the same, as a body with a BEGIN line in it never decodes, but a text of BEGIN lines without
// END lines is read in one pass rather than in time that grows with the square of its length, so
// that a hostile CA file cannot stall the reader. Pure functions; safe from any thread.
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

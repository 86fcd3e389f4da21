// PEM blocks read as Go's encoding/pem reads them, so that PLUGIN_CLIENT_CERT yields the same
// certificates here as in a Go plugin: a block that does not decode is skipped from its BEGIN
// line on and the search goes on after that line (OpenSSL's reader would instead take a block
// whose body runs into the next one). Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle::plugin {

struct PemBlock {
  std::string type;          // the text between "-----BEGIN " and "-----"
  bool has_headers = false;  // "Key: value" lines came before the body
  std::string bytes;         // the body, base64-decoded
};

// Every block of `text`, in order.
std::vector<PemBlock> DecodePemBlocks(std::string_view text);

}  // namespace vantle::plugin

// The certificates of a PEM text, as DER: what a CA bundle or a certificate file holds. Pure
// functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle::httpclient {

// The DER encodings of the CERTIFICATE blocks of `pem`, in order. Text between the blocks, other
// kinds of block, a block without its END line and a block whose base64 does not decode are
// skipped.
std::vector<std::string> PemCertificateDers(std::string_view pem);

}  // namespace vantle::httpclient

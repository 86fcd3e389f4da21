// The pieces of automatic mutual TLS: the server's fresh self-signed certificate (ECDSA P-521)
// and the trust pool read from the client's PEM certificate(s). Pure functions over OpenSSL;
// safe from any thread.
#pragma once

#include <absl/status/statusor.h>

#include <string>
#include <string_view>

namespace vantle::plugin {

struct ServerCertificate {
  std::string certificate_pem;
  std::string private_key_pem;
  std::string der_base64;  // the certificate's DER in standard base64 without "=" padding
};

// Initialises OpenSSL without reading the host's openssl.cnf: the plugin's TLS is fixed by this
// program (as a Go plugin's is), and start-up saves the parsing. Call before any other OpenSSL use.
void PrepareOpenSsl();

// A new P-521 key and a self-signed certificate for it: CN and DNS name "localhost", a random
// serial below 2^128, valid from 30 seconds ago for 262,980 hours, usable to sign, encipher
// keys, agree keys and sign certificates, for client and server authentication, CA true. Fails
// with what OpenSSL reported: Internal when the key or the certificate could not be made, DataLoss
// when the certificate did not read back as one that matches the key.
absl::StatusOr<ServerCertificate> GenerateServerCertificate();

struct TrustPool {
  std::string pem;  // every certificate that parsed, as PEM; empty when none did
  int count = 0;
};

// The certificates of `pem_text` (its "CERTIFICATE" blocks that parse); the rest is skipped.
TrustPool ReadTrustPool(std::string_view pem_text);

}  // namespace vantle::plugin

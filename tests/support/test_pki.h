// A throw-away PKI made at run time with OpenSSL, for tests that need TLS: a P-256 CA, a server
// certificate it signs for localhost, 127.0.0.1 and any further names, a self-signed P-521
// client certificate of the kind Terraform hands a plugin, and further certificates the CA issues
// as a test asks (expired, for other names, for clients). Pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "tests/support/stream.h"

namespace vantle::testsupport {

struct TestPki {
  TlsIdentity ca;      // self-signed P-256 CA
  TlsIdentity server;  // P-256, signed by `ca`, for server authentication
  TlsIdentity client;  // self-signed P-521 (CA:TRUE), for client and server authentication

  // Writes ca.pem, server.pem, server-key.pem, client.pem and client-key.pem into `dir`.
  void WriteTo(const std::string& dir) const;
};

// Makes a fresh PKI; the server certificate names localhost, 127.0.0.1 and `extra_dns_names`.
TestPki MakeTestPki(const std::vector<std::string>& extra_dns_names = {});

// A self-signed CA-capable certificate on a new key of the given curve ("P-256", "P-521").
TlsIdentity MakeSelfSigned(const std::string& common_name, const char* curve);

// What a certificate issued by a test CA says.
struct CertificateOrder {
  std::string common_name = "localhost";
  std::string subject_alt_names = "DNS:localhost,IP:127.0.0.1";  // OpenSSL's list syntax
  std::string extended_key_usage = "serverAuth";                 // "clientAuth", or both
  long valid_from_seconds = -3600;                               // relative to now
  long valid_until_seconds = 24 * 3600;
};

// A P-256 certificate signed by `ca` (a CA's certificate and key, as in TestPki::ca).
TlsIdentity IssueCertificate(const TlsIdentity& ca, const CertificateOrder& order);

// The name OpenSSL looks a CA up by in a certificate directory ("1a2b3c4d.0").
std::string CertificateDirectoryName(const TlsIdentity& ca);

}  // namespace vantle::testsupport

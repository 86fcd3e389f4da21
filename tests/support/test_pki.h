// A throw-away PKI made at run time with OpenSSL, for tests that need TLS: a P-256 CA, a server
// certificate it signs for localhost, 127.0.0.1 and any further names, and a self-signed P-521
// client certificate of the kind Terraform hands a plugin. Pure functions, safe from any thread.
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

}  // namespace vantle::testsupport

// The figures of fresh processes, each started as Terraform starts a provider (mutual TLS with a
// P-521 client certificate; only the cookie, PLUGIN_PROTOCOL_VERSIONS=6, TMPDIR and, for https,
// SSL_CERT_FILE in its environment; standard output and error on pipes that are read) and used
// once: the time to its handshake line, its first ReadDataSource over http and over https on
// loopback, its peak memory and the time from Shutdown until it is gone. Nothing runs in such a
// process before what is measured except what Terraform does first (the handshake and
// ConfigureProvider). Runs on the benchmark's main thread.
#pragma once

#include <string>

namespace vantle::bench {

// Reports the figures of 20 fresh processes of `binary` for each kind of read, and the time to
// the handshake line without mutual TLS.
void ColdStartFigures(const std::string& binary);

}  // namespace vantle::bench

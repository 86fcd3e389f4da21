// A server-side connection stream over a socket, plain or TLS (OpenSSL), and the TLS context made
// from a PEM certificate and key. A Stream belongs to one thread; a TlsContext may be shared.
#pragma once

#include <openssl/ssl.h>

#include <sys/types.h>
#include <memory>
#include <string>
#include <string_view>

namespace vantle::testsupport {

// A certificate (chain) and its private key, both PEM.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
};

// A server TLS context: TLS 1.2 and later, ALPN answered with one protocol only.
class TlsServerContext {
 public:
  // Aborts the test process on a certificate or key that does not load.
  explicit TlsServerContext(const TlsIdentity& identity, std::string_view protocol = "http/1.1");
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;
  SSL_CTX* get() const { return ctx_; }

 private:
  SSL_CTX* ctx_ = nullptr;
  std::string protocols_;  // ALPN's wire form: the protocol, its length first
};

class Stream {
 public:
  // A plain stream over `fd`, or a TLS one when `tls` is given (Handshake first). Does not own fd.
  explicit Stream(int fd, const TlsServerContext* tls = nullptr);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Runs the server side of the TLS handshake; true for a plain stream.
  bool Handshake();
  // Reads up to `size` bytes; 0 at end of stream, negative on error.
  ssize_t Read(char* data, size_t size);
  // Writes all of `data`; false when the peer is gone.
  bool Write(std::string_view data);
  int fd() const { return fd_; }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
};

}  // namespace vantle::testsupport

/*
 * Carries bytes for a test server over a connected socket, either raw or through OpenSSL, behind
 * the same calls. A context loads its PEM identity once, and each TLS stream makes its own SSL
 * object from it. The ALPN callback reads the protocol list inside the context object, so that
 * object must outlive the handshakes of its streams. An identity that does not load aborts the
 * process, while a failing connection shows in return values.
 */
#include "tests/support/stream.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/loopback_listener.h"

namespace vantle::testsupport {
namespace {

[[noreturn]] void DieTls(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

// Without a common protocol the handshake goes on with no ALPN answer instead of failing.
int SelectProtocol(SSL*, const unsigned char** out, unsigned char* out_length,
                   const unsigned char* offered, unsigned int offered_length, void* protocols) {
  const auto& ours = *static_cast<const std::string*>(protocols);
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, out_length,
                            reinterpret_cast<const unsigned char*>(ours.data()),
                            static_cast<unsigned int>(ours.size()), offered,
                            offered_length) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

TlsServerContext::TlsServerContext(const TlsIdentity& identity, std::string_view protocol)
    : protocols_(1, static_cast<char>(protocol.size())) {
  // ALPN wants a one-byte length before the name: "http/1.1" is stored as the byte 8 and its eight
  // characters. The name must therefore fit in 255 bytes.
  protocols_ += protocol;
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr) DieTls("SSL_CTX_new failed");
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  BIO* cert_bio =
      BIO_new_mem_buf(identity.cert_pem.data(), static_cast<int>(identity.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  if (cert == nullptr || SSL_CTX_use_certificate(ctx_, cert) != 1) DieTls("bad test certificate");
  // The context holds its own reference by now, so this drops only the local one.
  X509_free(cert);
  // Any further certificates in the PEM are the chain.
  while (X509* extra = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr)) {
    // The context takes ownership here, so `extra` must not be freed.
    SSL_CTX_add_extra_chain_cert(ctx_, extra);
  }
  // The loop ends on a failed PEM read, which leaves an error queued that a later SSL_get_error
  // could mistake for its own.
  ERR_clear_error();
  BIO_free(cert_bio);
  BIO* key_bio =
      BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  if (key == nullptr || SSL_CTX_use_PrivateKey(ctx_, key) != 1) DieTls("bad test key");
  EVP_PKEY_free(key);
  SSL_CTX_set_alpn_select_cb(ctx_, SelectProtocol, &protocols_);
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(ctx_); }

Stream::Stream(int fd, const TlsServerContext* tls) : fd_(fd) {
  if (tls == nullptr) return;
  ssl_ = SSL_new(tls->get());
  SSL_set_fd(ssl_, fd);
}

Stream::~Stream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
}

bool Stream::Handshake() { return ssl_ == nullptr || SSL_accept(ssl_) == 1; }

ssize_t Stream::Read(char* data, size_t size) {
  if (ssl_ == nullptr) return recv(fd_, data, size, 0);
  int n = SSL_read(ssl_, data, static_cast<int>(size));
  if (n > 0) return n;
  // Only the peer's close_notify counts as end of stream; a connection cut without it gives -1.
  return SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool Stream::Write(std::string_view data) {
  if (ssl_ == nullptr) return SendAll(fd_, data);
  while (!data.empty()) {
    int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace vantle::testsupport

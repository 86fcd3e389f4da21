/*
 * Makes the server's TLS identity and reads the client's certificates, using OpenSSL objects held
 * in owning pointers. For the identity, a new key goes into a self-signed certificate, both are
 * written out as text, and the certificate text is parsed again and matched with the key before
 * anything is returned. The trust pool goes the other way: decoded blocks are parsed and those
 * accepted are written back as PEM. OpenSSL's error queue belongs to the thread, so both paths
 * empty it when something was refused.
 */
#include "internal/plugin/mtls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

#include "internal/text/pem_blocks.h"

namespace vantle::plugin {
namespace {

// The free function is a template argument, so the pointers below need not store one.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

constexpr const char* kOrganization = "vantle";
// This comes to 946,728,000 seconds, which fits even a 32-bit long, the type X509_time_adj_ex
// takes.
constexpr long kValiditySeconds = 262980L * 3600L;

// What OpenSSL last reported, after `what`.
std::string OpenSslError(std::string_view what) {
  std::string text(what);
  // ERR_get_error takes the earliest entry of the queue; the others are cleared below so that a
  // later failure does not report them.
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  return text;
}

// The data pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
// copied by length while the BIO still lives.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is both issuer and subject here, since it signs itself.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  // X509_add_ext stores a copy, so the extension made here is still freed by its own pointer.
  return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

bool SetRandomSerial(X509* cert) {
  BignumPtr serial(BN_new());
  if (!serial || BN_rand(serial.get(), 128, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) return false;
  // Given the certificate's own serial, the call fills it in place and there is nothing further to
  // free.
  return BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool SetValidity(X509* cert) {
  // Starting 30 seconds back lets a peer whose clock is slightly behind accept the certificate.
  // Both ends of the validity are counted from this moment.
  time_t not_before = std::time(nullptr) - 30;
  return X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &not_before) != nullptr &&
         X509_time_adj_ex(X509_getm_notAfter(cert), 0, kValiditySeconds, &not_before) != nullptr;
}

bool SetSubject(X509* cert) {
  X509_NAME* name = X509_get_subject_name(cert);
  const auto add = [name](const char* field, const char* value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value), -1, -1,
                                      0) == 1;
  };
  // The issuer is a copy of the name, so it must be set after both entries are in.
  return add("O", kOrganization) && add("CN", "localhost") && X509_set_issuer_name(cert, name) == 1;
}

CertPtr MakeCertificate(EVP_PKEY* key) {
  CertPtr cert(X509_new());
  // The chain stops at the first step that fails. Signing must stay last because the signature
  // covers everything set before it.
  const bool ok =
      cert && X509_set_version(cert.get(), X509_VERSION_3) == 1 && SetRandomSerial(cert.get()) &&
      SetValidity(cert.get()) && SetSubject(cert.get()) && X509_set_pubkey(cert.get(), key) == 1 &&
      AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") &&
      AddExtension(cert.get(), NID_key_usage,
                   "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign") &&
      AddExtension(cert.get(), NID_ext_key_usage, "clientAuth,serverAuth") &&
      AddExtension(cert.get(), NID_subject_alt_name, "DNS:localhost") &&
      X509_sign(cert.get(), key, EVP_sha512()) > 0;
  return ok ? std::move(cert) : nullptr;
}

std::string Base64WithoutPadding(const std::string& bytes) {
  // EVP_EncodeBlock also writes a terminating zero, hence the 1. For 4 bytes the buffer is 4 * 2 +
  // 1 = 9; the returned length 8 drops the zero, and removing "==" leaves 6 characters.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

bool WritePem(const CertPtr& cert, const KeyPtr& key, ServerCertificate& out) {
  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1) {
    return false;
  }
  out.certificate_pem = BioText(cert_bio.get());
  out.private_key_pem = BioText(key_bio.get());
  // A null pointer makes i2d_X509 allocate the buffer itself, to be released with OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  if (length <= 0) return false;
  out.der_base64 =
      Base64WithoutPadding(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)));
  OPENSSL_free(der);
  return true;
}

// Reads the certificate's PEM text back as the TLS layer will and checks that it matches the
// key. The key's own PEM text is not parsed again here: OpenSSL 3 sets up its whole chain of key
// decoders for each parse, the slowest half millisecond of making the certificate, and the TLS
// layer parses it once anyway when the server starts.
bool ReadsBack(const ServerCertificate& made, EVP_PKEY* key) {
  // This BIO reads the string in place, so the PEM text must outlive it.
  BioPtr cert_bio(
      BIO_new_mem_buf(made.certificate_pem.data(), static_cast<int>(made.certificate_pem.size())));
  if (!cert_bio) return false;
  CertPtr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  return cert && X509_check_private_key(cert.get(), key) == 1;
}

}  // namespace

void PrepareOpenSsl() { OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); }

absl::StatusOr<ServerCertificate> GenerateServerCertificate() {
  ServerCertificate made;
  KeyPtr key(EVP_EC_gen("P-521"));
  // A failed key gives a null certificate, so one test below covers both.
  CertPtr cert = key ? MakeCertificate(key.get()) : nullptr;
  if (!cert || !WritePem(cert, key, made)) {
    return absl::InternalError(OpenSslError("making the P-521 key and certificate failed"));
  }
  if (!ReadsBack(made, key.get())) {
    return absl::DataLossError(
        OpenSslError("the generated certificate and key do not read back as a pair"));
  }
  return made;
}

TrustPool ReadTrustPool(std::string_view pem_text) {
  TrustPool pool;
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out) return pool;
  for (const std::string& der : text::PemCertificateDers(pem_text)) {
    // Like Go's pool: only certificates that parse as a whole.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    const auto* end = cursor + der.size();
    // The parser moves cursor past what it read. If a certificate fills 698 bytes of a 700-byte
    // block, cursor stops 2 short of end and the block is skipped.
    CertPtr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (cert && cursor == end && PEM_write_bio_X509(out.get(), cert.get()) == 1) ++pool.count;
  }
  // Skipped blocks leave errors queued, which a later OpenSSL call on this thread could mistake
  // for its own.
  ERR_clear_error();
  if (pool.count > 0) pool.pem = BioText(out.get());
  return pool;
}

}  // namespace vantle::plugin

/*
 * Builds keys and X.509 certificates with OpenSSL and hands them out as PEM text. Each certificate
 * is made in a fixed order: key, names and dates, extensions, and last the signature, which covers
 * all the rest. IssueCertificate reads the CA back from its PEM, so a CA can be kept and used
 * again for later orders. No state is shared between calls, and a failure that is checked aborts
 * the process.
 */
#include "tests/support/test_pki.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vantle::testsupport {
namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "test PKI: %s\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

EVP_PKEY* NewKey(const char* curve) {
  EVP_PKEY* key = EVP_EC_gen(curve);
  if (key == nullptr) Die("key generation failed");
  return key;
}

// The context tells OpenSSL which certificates to take key identifiers from, so `cert` must
// already have its public key; a self-signed certificate is passed as its own issuer.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) Die("bad extension");
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// A certificate for `key`, valid from `from` to `until` seconds from now (by default from an hour
// ago for a day); self-signed when issuer is null.
X509* NewCertificate(const std::string& common_name, EVP_PKEY* key, X509* issuer, long from = -3600,
                     long until = 24 * 3600) {
  X509* cert = X509_new();
  X509_set_version(cert, X509_VERSION_3);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the number below 2^127, so its DER form fits 16 bytes with no
  // leading zero: a first byte of 0xFF becomes 0x7F.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert), from);
  X509_gmtime_adj(X509_getm_notAfter(cert), until);
  // This points into the certificate, so the entries added below change its subject directly, and
  // it must not be freed.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("vantle tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // The name is copied, so a self-signed certificate needs its subject complete by now.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert, key);
  return cert;
}

void Sign(X509* cert, EVP_PKEY* key) {
  if (X509_sign(cert, key, EVP_sha256()) == 0) Die("signing failed");
}

TlsIdentity ToPem(X509* cert, EVP_PKEY* key) {
  auto read_all = [](BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied out before BIO_free.
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
  };
  BIO* cert_bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cert_bio, cert);
  BIO* key_bio = BIO_new(BIO_s_mem());
  // With no cipher given the key is written unencrypted, and ReadKey needs no password.
  PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return {read_all(cert_bio), read_all(key_bio)};
}

// The caller frees the result; text that does not parse aborts, so null is never returned.
X509* ReadCertificate(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) Die("a certificate does not read");
  return cert;
}

EVP_PKEY* ReadKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) Die("a key does not read");
  return key;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) Die("cannot write a PEM file");
}

}  // namespace

TlsIdentity MakeSelfSigned(const std::string& common_name, const char* curve) {
  EVP_PKEY* key = NewKey(curve);
  X509* cert = NewCertificate(common_name, key, nullptr);
  AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, cert, NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign");
  AddExtension(cert, cert, NID_ext_key_usage, "clientAuth,serverAuth");
  AddExtension(cert, cert, NID_subject_alt_name, "DNS:localhost");
  AddExtension(cert, cert, NID_subject_key_identifier, "hash");
  Sign(cert, key);
  TlsIdentity identity = ToPem(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return identity;
}

TestPki MakeTestPki(const std::vector<std::string>& extra_dns_names) {
  EVP_PKEY* ca_key = NewKey("P-256");
  X509* ca = NewCertificate("vantle test CA", ca_key, nullptr);
  AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca, ca, NID_subject_key_identifier, "hash");
  Sign(ca, ca_key);
  // `server` stays empty until the CA is in PEM form, which is what IssueCertificate takes.
  TestPki pki{ToPem(ca, ca_key), {}, MakeSelfSigned("localhost", "P-521")};
  X509_free(ca);
  EVP_PKEY_free(ca_key);

  CertificateOrder server;
  for (const std::string& name : extra_dns_names) server.subject_alt_names += ",DNS:" + name;
  pki.server = IssueCertificate(pki.ca, server);
  return pki;
}

TlsIdentity IssueCertificate(const TlsIdentity& ca, const CertificateOrder& order) {
  X509* issuer = ReadCertificate(ca.cert_pem);
  EVP_PKEY* issuer_key = ReadKey(ca.key_pem);
  EVP_PKEY* key = NewKey("P-256");
  X509* cert = NewCertificate(order.common_name, key, issuer, order.valid_from_seconds,
                              order.valid_until_seconds);
  AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, issuer, NID_key_usage, "critical,digitalSignature");
  AddExtension(cert, issuer, NID_ext_key_usage, order.extended_key_usage);
  if (!order.subject_alt_names.empty()) {
    AddExtension(cert, issuer, NID_subject_alt_name, order.subject_alt_names);
  }
  // Copies the issuer's subject key identifier; "always" makes a missing one an error, so the CA
  // must carry that extension, as those made here do.
  AddExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
  Sign(cert, issuer_key);
  TlsIdentity identity = ToPem(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  X509_free(issuer);
  EVP_PKEY_free(issuer_key);
  return identity;
}

// The hash depends on the subject alone, so the CAs of two MakeTestPki calls get the same name and
// would collide in one directory.
std::string CertificateDirectoryName(const TlsIdentity& ca) {
  X509* cert = ReadCertificate(ca.cert_pem);
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  return name;
}

void TestPki::WriteTo(const std::string& dir) const {
  WriteFile(dir + "/ca.pem", ca.cert_pem);
  WriteFile(dir + "/server.pem", server.cert_pem);
  WriteFile(dir + "/server-key.pem", server.key_pem);
  WriteFile(dir + "/client.pem", client.cert_pem);
  WriteFile(dir + "/client-key.pem", client.key_pem);
}

}  // namespace vantle::testsupport

/*
 * Checks the generated server certificate and the reading of trust pools by taking the results
 * apart with OpenSSL. The certificate is parsed from its PEM and examined for key, names, usages,
 * validity and serial, then encoded again to compare it with the handshake form, and finally
 * matched with its private key. The pool test mixes good certificates with keys, broken blocks and
 * loose text, and requires the count and the contents read back to agree.
 */
#include "internal/plugin/mtls.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "tests/support/test_pki.h"

namespace vantle::plugin {
namespace {

// The caller owns the result and frees it with X509_free; it is null when the PEM does not parse.
// The BIO only refers to the bytes of `pem`, so it must not outlive the string.
X509* ReadCertificate(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

std::string Base64(const unsigned char* data, int length) {
  // Three bytes become four characters and a partial group counts as whole: 4 bytes need 4 * ((4 +
  // 2) / 3) = 8. EVP_EncodeBlock also writes a NUL, which lands on the string's own terminator.
  std::string text(static_cast<size_t>(4 * ((length + 2) / 3)), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, length);
  return text;
}

std::string NameEntry(X509_NAME* name, int nid) {
  // Zeroed, so that a name without this entry gives an empty string.
  char buffer[256] = {};
  X509_NAME_get_text_by_NID(name, nid, buffer, sizeof buffer);
  return buffer;
}

TEST(ServerCertificateTest, IsASelfSignedP521CaForLocalhost) {
  const absl::StatusOr<ServerCertificate> made = GenerateServerCertificate();
  ASSERT_TRUE(made.ok()) << made.status();
  X509* cert = ReadCertificate(made->certificate_pem);
  ASSERT_NE(cert, nullptr);

  // A borrowed pointer: the certificate owns the key, so it is not freed here and is valid only
  // until X509_free.
  EVP_PKEY* key = X509_get0_pubkey(cert);
  char curve[64] = {};
  size_t curve_length = 0;
  ASSERT_EQ(EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &curve_length), 1);
  EXPECT_STREQ(curve, "secp521r1");
  EXPECT_EQ(X509_verify(cert, key), 1);  // self-signed

  EXPECT_EQ(NameEntry(X509_get_subject_name(cert), NID_commonName), "localhost");
  EXPECT_FALSE(NameEntry(X509_get_subject_name(cert), NID_organizationName).empty());
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)), 0);
  // Not a repeat of the common name check: host matching uses the DNS names in the certificate
  // when it has some, and the common name only when it has none.
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  // Compared with 1, because other non-zero results stand for looser kinds of CA.
  EXPECT_EQ(X509_check_ca(cert), 1);
  // Equality also fails on a usage too many, which testing single bits would miss.
  EXPECT_EQ(X509_get_key_usage(cert),
            static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT |
                                  KU_KEY_CERT_SIGN));
  EXPECT_EQ(X509_get_extended_key_usage(cert),
            static_cast<uint32_t>(XKU_SSL_CLIENT | XKU_SSL_SERVER));

  // Valid from 30 seconds ago for 262,980 hours.
  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)),
            1);
  // Joins the split difference again: 262,980 hours are 946,728,000 seconds.
  EXPECT_EQ(static_cast<long>(days) * 86400 + seconds, 262980L * 3600);
  time_t now = std::time(nullptr);
  // -1 means not later than the given time and 1 means later, so the two checks place the start
  // within the last minute. That leaves about 30 seconds for a slow run.
  EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert), &now), -1);
  time_t a_minute_ago = now - 60;
  EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert), &a_minute_ago), 1);

  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  // Only an upper bound, since leading zero bits make a number shorter.
  EXPECT_LE(BN_num_bits(serial), 128);
  EXPECT_FALSE(BN_is_negative(serial));
  BN_free(serial);

  // Field 6: the DER in standard base64 with the padding taken off.
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, so it has to be released with
  // OPENSSL_free.
  const int der_length = i2d_X509(cert, &der);
  std::string padded = Base64(der, der_length);
  OPENSSL_free(der);
  EXPECT_NE(made->der_base64.back(), '=');
  // Cuts after the last character that is not padding, so "QUI=" would become "QUI".
  EXPECT_EQ(made->der_base64, padded.substr(0, padded.find_last_not_of('=') + 1));

  BIO* key_bio =
      BIO_new_mem_buf(made->private_key_pem.data(), static_cast<int>(made->private_key_pem.size()));
  EVP_PKEY* private_key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  EXPECT_EQ(X509_check_private_key(cert, private_key), 1);
  EVP_PKEY_free(private_key);
  BIO_free(key_bio);
  X509_free(cert);
}

TEST(ServerCertificateTest, EachOneIsFresh) {
  const absl::StatusOr<ServerCertificate> first = GenerateServerCertificate();
  const absl::StatusOr<ServerCertificate> second = GenerateServerCertificate();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->der_base64, second->der_base64);
  // The keys are compared too, because a new serial number alone would already change the
  // certificate.
  EXPECT_NE(first->private_key_pem, second->private_key_pem);
}

TEST(TrustPoolTest, KeepsOnlyCertificatesThatParse) {
  const testsupport::TlsIdentity a = testsupport::MakeSelfSigned("a", "P-521");
  const testsupport::TlsIdentity b = testsupport::MakeSelfSigned("b", "P-256");
  // The frame and the base64 are well formed, but the content is too short to be a certificate.
  const std::string broken = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  struct Case {
    std::string pem;
    int count;
  };
  // The second row has two good certificates among a key, a broken block and loose text, hence 2.
  // A BEGIN marker in the middle of a line opens no block, so the certificate after "x -----BEGIN"
  // still counts.
  const Case cases[] = {
      {a.cert_pem, 1},
      {"leading text\n" + a.cert_pem + a.key_pem + broken + b.cert_pem + "trailing", 2},
      {a.key_pem, 0},
      {broken, 0},
      // A block that does not decode hides none of the blocks after it.
      {"-----BEGIN X-----\n!\n-----END X-----\n" + a.cert_pem, 1},
      {"x -----BEGIN CERTIFICATE-----\n" + b.cert_pem, 1},
      {"not PEM at all", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    const TrustPool pool = ReadTrustPool(c.pem);
    EXPECT_EQ(pool.count, c.count);
    EXPECT_EQ(pool.pem.empty(), c.count == 0);
    // What the pool holds reads back as that many certificates.
    BIO* bio = BIO_new_mem_buf(pool.pem.data(), static_cast<int>(pool.pem.size()));
    int read = 0;
    // The reader returns null at the first failure as well as at the end, so a bad block in the
    // pool would leave the count short.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      ++read;
      X509_free(cert);
    }
    BIO_free(bio);
    EXPECT_EQ(read, c.count);
  }
}

}  // namespace
}  // namespace vantle::plugin

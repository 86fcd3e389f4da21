// Where the trusted certificates come from (SSL_CERT_FILE, SSL_CERT_DIR, the system's roots), and
// the index that finds a certificate by subject without decoding the others.
#include "internal/httpclient/tls_roots.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "internal/httpclient/certificate_index.h"
#include "internal/httpclient/certificate_subject.h"
#include "internal/httpclient/pem_certificates.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace vantle::httpclient {
namespace {

using Files = std::vector<std::string>;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

X509Ptr ReadPem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509Ptr certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return certificate;
}

std::string Der(const std::string& pem) {
  X509Ptr certificate = ReadPem(pem);
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate.get(), &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

std::string SubjectDer(const std::string& pem) {
  X509Ptr certificate = ReadPem(pem);
  const unsigned char* der = nullptr;
  size_t length = 0;
  X509_NAME_get0_der(X509_get_subject_name(certificate.get()), &der, &length);
  return std::string(reinterpret_cast<const char*>(der), length);
}

// A version 1 certificate (no version field, no extensions), as some old roots still are.
std::string VersionOneCertificate(const std::string& common_name) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  X509_set_version(certificate, X509_VERSION_1);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(certificate, name);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_sign(certificate, key, EVP_sha256());
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return out;
}

class TrustSourcesTest : public testing::Test {
 protected:
  static TlsRoots Roots(std::map<std::string, std::string> env) {
    return TlsRoots::FromEnvironment([&](const char* name) { return env[name]; });
  }
  testsupport::TempDir dir_;
};

TEST_F(TrustSourcesTest, SystemRootsUnlessTheVariablesNameOthers) {
  TrustSources system = ResolveTrustSources(Roots({}));
  EXPECT_EQ(system.files, Files{kSystemBundle});
  EXPECT_EQ(system.hashed_dirs, Files{kSystemCertDir});

  // SSL_CERT_FILE replaces the bundle only; SSL_CERT_DIR replaces the directory only.
  TrustSources file = ResolveTrustSources(Roots({{"SSL_CERT_FILE", "/etc/private-ca.pem"}}));
  EXPECT_EQ(file.files, Files{"/etc/private-ca.pem"});
  EXPECT_EQ(file.hashed_dirs, Files{kSystemCertDir});

  TlsRoots roots = Roots({{"SSL_CERT_DIR", "/nonexistent::" + dir_.path()}});
  EXPECT_EQ(roots.cert_dirs, (Files{"/nonexistent", dir_.path()}));
  TrustSources dirs = ResolveTrustSources(roots);
  EXPECT_EQ(dirs.files, Files{kSystemBundle});
  EXPECT_EQ(dirs.hashed_dirs, Files{dir_.path()});  // empty, so hashed; /nonexistent adds nothing
}

TEST_F(TrustSourcesTest, AHashedDirectoryIsSearchedByNameAndAnyOtherReadWhole) {
  namespace fs = std::filesystem;
  const std::string hashed = dir_.File("hashed"), plain = dir_.File("plain");
  fs::create_directory(hashed);
  fs::create_directory(plain);
  // As c_rehash leaves it: a file reached through its hash link, and a file named by its hash.
  WriteFile(hashed + "/MyCA.pem", "a");
  fs::create_symlink("MyCA.pem", hashed + "/0a1b2c3d.0");
  WriteFile(hashed + "/9f8e7d6c.1", "b");
  EXPECT_TRUE(IsHashedDirectory(hashed));

  // A file no hash name reaches (a bundle, say): every file is read. Links to a name in the same
  // directory repeat a file and are skipped; a link elsewhere is a file of its own.
  WriteFile(plain + "/bundle.crt", "c");
  WriteFile(plain + "/MyCA.pem", "d");
  fs::create_symlink("MyCA.pem", plain + "/0a1b2c3d.0");
  fs::create_symlink("MyCA.pem", plain + "/alias.pem");
  fs::create_symlink(hashed + "/MyCA.pem", plain + "/outside.pem");
  EXPECT_FALSE(IsHashedDirectory(plain));

  TrustSources sources = ResolveTrustSources(
      Roots({{"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", hashed + ":" + plain}}));
  EXPECT_EQ(sources.files,
            (Files{"/ca.pem", plain + "/MyCA.pem", plain + "/bundle.crt", plain + "/outside.pem"}));
  EXPECT_EQ(sources.hashed_dirs, Files{hashed});
}

TEST(PemCertificatesTest, DecodesOnlyTheCompleteCertificateBlocks) {
  const std::string a = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  const std::string b = "-----BEGIN CERTIFICATE-----\r\nYWJj\r\nZA==\r\n-----END CERTIFICATE-----";
  const std::string key = "-----BEGIN PRIVATE KEY-----\nS0tL\n-----END PRIVATE KEY-----\n";
  const std::string bad = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(PemCertificateDers("intro\n" + a + key + bad + b),
            (Files{std::string(3, '\0'), "abcd"}));
  EXPECT_EQ(PemCertificateDers(a.substr(0, 40)), Files{});
  EXPECT_EQ(PemCertificateDers(""), Files{});
}

TEST(CertificateSubjectTest, FindsTheSubjectOfVersionThreeAndVersionOneCertificates) {
  testsupport::TestPki pki = testsupport::MakeTestPki();
  const std::string v3 = Der(pki.server.cert_pem);
  EXPECT_EQ(CertificateSubject(v3), SubjectDer(pki.server.cert_pem));

  const std::string v1 = VersionOneCertificate("Old Root");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(v1.data());
  X509Ptr decoded(d2i_X509(nullptr, &p, static_cast<long>(v1.size())));
  ASSERT_TRUE(decoded);
  unsigned char* subject = nullptr;
  int length = i2d_X509_NAME(X509_get_subject_name(decoded.get()), &subject);
  EXPECT_EQ(CertificateSubject(v1), std::string(reinterpret_cast<char*>(subject), length));
  OPENSSL_free(subject);

  // Anything cut short, or not a certificate, has no subject.
  for (size_t size = 0; size < v3.size(); ++size) {
    EXPECT_FALSE(CertificateSubject(v3.substr(0, size))) << size;
  }
  EXPECT_FALSE(CertificateSubject(std::string("\x30\x80\x00\x00", 4)));  // indefinite length
  EXPECT_FALSE(CertificateSubject("garbage"));
}

TEST(CertificateIndexTest, FindsEveryCertificateOfItsSubjectAndNoOther) {
  testsupport::TlsIdentity first = testsupport::MakeSelfSigned("Twin", "P-256");
  testsupport::TlsIdentity second = testsupport::MakeSelfSigned("Twin", "P-256");
  testsupport::TlsIdentity other = testsupport::MakeSelfSigned("Other", "P-256");
  CertificateIndex index(
      {Der(first.cert_pem), "not a certificate", Der(other.cert_pem), Der(second.cert_pem)});
  EXPECT_EQ(index.size(), 3u);

  X509Ptr twin = ReadPem(first.cert_pem);
  std::vector<X509Ptr> twins = index.Find(X509_get_subject_name(twin.get()));
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_EQ(X509_cmp(twins[0].get(), twin.get()), 0);
  EXPECT_EQ(X509_cmp(twins[1].get(), ReadPem(second.cert_pem).get()), 0);

  X509Ptr stranger = ReadPem(testsupport::MakeSelfSigned("Stranger", "P-256").cert_pem);
  EXPECT_TRUE(index.Find(X509_get_subject_name(stranger.get())).empty());
}

TEST(CertificateIndexTest, IndexesEveryCertificateOfTheSystemBundle) {
  std::ifstream in(kSystemBundle);
  if (!in) GTEST_SKIP() << kSystemBundle << " not present";
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> ders = PemCertificateDers(text.str());
  ASSERT_FALSE(ders.empty());
  std::vector<X509Ptr> certificates;
  for (const std::string& der : ders) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    certificates.emplace_back(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  }
  CertificateIndex index(ders);
  EXPECT_EQ(index.size(), ders.size());
  for (const X509Ptr& certificate : certificates) {
    bool found = false;
    for (const X509Ptr& match : index.Find(X509_get_subject_name(certificate.get()))) {
      found = found || X509_cmp(match.get(), certificate.get()) == 0;
    }
    EXPECT_TRUE(found) << X509_NAME_oneline(X509_get_subject_name(certificate.get()), nullptr, 0);
  }
}

}  // namespace
}  // namespace vantle::httpclient

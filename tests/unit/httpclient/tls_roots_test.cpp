// How SSL_CERT_FILE and SSL_CERT_DIR become libcurl's trust settings.
#include "internal/httpclient/tls_roots.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/temp_dir.h"

namespace vantle::httpclient {
namespace {

const std::string kCertA = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----";
const std::string kCertB = "-----BEGIN CERTIFICATE-----\nBBBB\n-----END CERTIFICATE-----";

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(TlsRootsTest, KeepsOnlyTheCertificateBlocksOfAPemText) {
  std::string key = "-----BEGIN PRIVATE KEY-----\nKKKK\n-----END PRIVATE KEY-----\n";
  EXPECT_EQ(PemCertificates("intro\n" + kCertA + "\n" + key + kCertB),
            kCertA + "\n" + kCertB + "\n");
  EXPECT_EQ(PemCertificates(kCertA.substr(0, 40)), "");
  EXPECT_EQ(PemCertificates(""), "");
}

TEST(TlsRootsTest, UsesTheFileAloneOrABlobOfFileAndDirectories) {
  testsupport::TempDir dir;
  WriteFile(dir.File("bundle.pem"), kCertA);
  WriteFile(dir.File("extra.crt"), "junk\n" + kCertB);

  CurlTrust system = PrepareTrust(TlsRoots{}, dir.File("bundle.pem"));
  EXPECT_FALSE(system.ca_file);
  EXPECT_FALSE(system.ca_blob);
  EXPECT_FALSE(system.no_ca_path);

  CurlTrust file = PrepareTrust(TlsRoots{"/etc/private-ca.pem", {}}, "");
  EXPECT_EQ(file.ca_file, "/etc/private-ca.pem");
  EXPECT_FALSE(file.ca_blob);

  std::map<std::string, std::string> env = {{"SSL_CERT_DIR", "/nonexistent::" + dir.path()}};
  TlsRoots roots = TlsRoots::FromEnvironment([&](const char* name) { return env[name]; });
  EXPECT_EQ(roots.cert_dirs, (std::vector<std::string>{"/nonexistent", dir.path()}));
  // The default bundle (here bundle.pem) stays trusted beside the directories.
  CurlTrust dirs = PrepareTrust(roots, dir.File("bundle.pem"));
  EXPECT_EQ(dirs.ca_blob, kCertA + "\n" + kCertA + "\n" + kCertB + "\n");
  EXPECT_TRUE(dirs.no_ca_path);
}

}  // namespace
}  // namespace vantle::httpclient

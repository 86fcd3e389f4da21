// Who may talk to the provider once Terraform hands it a client certificate: the holder of that
// certificate, over TLS 1.2 or 1.3, and nobody else: not a client without a certificate, not one
// with another self-signed certificate, not one whose certificate a CA signed (even a CA the
// process's environment names as a system root), not one speaking an older TLS or only weak
// cipher suites. A certificate that does not parse lets nobody in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "grpc/health/v1/health.grpc.pb.h"
#include "tests/support/log_lines.h"
#include "tests/support/plugin_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace vantle::testsupport {
namespace {

using namespace std::chrono_literals;

// Lets OpenSSL 3 offer TLS 1.0 and 1.1 at all, so that the refusal is the server's.
constexpr const char* kLegacyCiphers = "DEFAULT:@SECLEVEL=0";
// TLS 1.2 suites without an AEAD cipher.
constexpr const char* kCbcCiphers =
    "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA:ECDHE-ECDSA-AES128-SHA256:"
    "ECDHE-ECDSA-AES256-SHA384";

// An offer of exactly one TLS version.
TlsClientOffer Offer(const TlsIdentity* certificate, int version = TLS1_3_VERSION,
                     std::string ciphers = "") {
  TlsClientOffer offer;
  offer.certificate = certificate;
  offer.min_version = version;
  offer.max_version = version;
  offer.ciphers = std::move(ciphers);
  return offer;
}

struct Peer {
  std::string name;
  TlsClientOffer offer;
  bool accepted;
};

// Offers each peer to the plugin and checks that it gets in or is refused as it should.
void CheckPeers(const PluginHandshake& handshake, const std::vector<Peer>& peers) {
  for (const Peer& peer : peers) {
    const TlsProbeResult result = ProbeTlsClient(handshake, peer.offer);
    std::printf("%-40s %s %s %s %s\n", peer.name.c_str(), result.accepted ? "accepted" : "refused",
                result.version.c_str(), result.cipher.c_str(), result.failure.c_str());
    EXPECT_EQ(result.accepted, peer.accepted) << peer.name << ": " << result.failure;
    // Refusals are the server's: the client could make its offer.
    EXPECT_EQ(result.failure.find("no protocols available"), std::string::npos) << peer.name;
    EXPECT_EQ(result.failure.find("no ciphers available"), std::string::npos) << peer.name;
    if (peer.offer.max_version < TLS1_2_VERSION) {
      EXPECT_EQ(result.version, "") << peer.name << ": the server agreed to an old version";
    }
    if (result.accepted && result.version == "TLSv1.2") {
      // Forward secrecy and an AEAD cipher.
      EXPECT_TRUE(result.cipher.starts_with("ECDHE-")) << result.cipher;
      EXPECT_TRUE(result.cipher.find("GCM") != std::string::npos ||
                  result.cipher.find("CHACHA20") != std::string::npos)
          << result.cipher;
    }
  }
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A gRPC call over mutual TLS presenting `client`; true when the plugin answered it.
bool HealthCallAnswered(const PluginHandshake& handshake, const TlsIdentity& client) {
  auto stub = grpc::health::v1::Health::NewStub(PluginProcess::Connect(handshake, &client));
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 5s);
  grpc::health::v1::HealthCheckRequest request;
  grpc::health::v1::HealthCheckResponse response;
  return stub->Check(&context, request, &response).ok();
}

class PeersTest : public testing::Test {
 protected:
  void SetUp() override {
    pki_ = MakeTestPki();
    CertificateOrder order;
    order.subject_alt_names = "DNS:localhost";
    order.extended_key_usage = "clientAuth,serverAuth";
    ca_signed_ = IssueCertificate(pki_.ca, order);
    // A test cannot add a CA to the machine's store; it names its own CA in every variable
    // through which OpenSSL and gRPC find the system's roots instead.
    const std::string roots = tmp_.File("roots");
    std::filesystem::create_directory(roots);
    WriteFile(roots + "/" + CertificateDirectoryName(pki_.ca), pki_.ca.cert_pem);
    WriteFile(tmp_.File("ca.pem"), pki_.ca.cert_pem);
    roots_environment_ = {{"SSL_CERT_FILE", tmp_.File("ca.pem")},
                          {"SSL_CERT_DIR", roots},
                          {"GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", tmp_.File("ca.pem")}};
  }

  // Starts the provider with `client_cert` in PLUGIN_CLIENT_CERT and the CA among the roots.
  std::unique_ptr<PluginProcess> Launch(const std::string& client_cert,
                                        PluginHandshake& handshake) {
    auto environment = roots_environment_;
    environment["PLUGIN_CLIENT_CERT"] = client_cert;
    auto process = PluginProcess::Start(TerraformEnvironment(tmp_.path(), environment));
    EXPECT_NE(process, nullptr);
    if (!process) return nullptr;
    auto read = process->ReadHandshake();
    EXPECT_TRUE(read && !read->server_certificate().empty()) << process->Stderr();
    if (read) handshake = *read;
    return process;
  }

  TempDir tmp_;
  TestPki pki_;
  TlsIdentity terraform_ = MakeSelfSigned("localhost", "P-521");
  TlsIdentity stranger_ = MakeSelfSigned("localhost", "P-521");
  TlsIdentity ca_signed_;
  std::map<std::string, std::string> roots_environment_;
};

TEST_F(PeersTest, OnlyTerraformsCertificateGetsIn) {
  PluginHandshake handshake;
  auto process = Launch(terraform_.cert_pem, handshake);
  ASSERT_TRUE(process);
  CheckPeers(handshake,
             {
                 {"Terraform, TLS 1.3", Offer(&terraform_), true},
                 {"signed by a root CA, TLS 1.3", Offer(&ca_signed_), false},
                 {"Terraform, TLS 1.1", Offer(&terraform_, TLS1_1_VERSION, kLegacyCiphers), false},
                 {"Terraform, TLS 1.0", Offer(&terraform_, TLS1_VERSION, kLegacyCiphers), false},
             });
  // The same through gRPC itself.
  EXPECT_TRUE(HealthCallAnswered(handshake, terraform_));
  EXPECT_FALSE(HealthCallAnswered(handshake, ca_signed_));
  EXPECT_FALSE(HealthCallAnswered(handshake, stranger_));
}

TEST_F(PeersTest, OverTls12OnlyTerraformsCertificateWithAnAeadSuiteGetsIn) {
  // Over TLS 1.2 the RPC server takes client keys only on the curve it offers for key exchange
  // (P-256), so this test's Terraform holds a P-256 key; Terraform's own P-521 key gets in over
  // TLS 1.3, which it prefers.
  const TlsIdentity terraform = MakeSelfSigned("localhost", "P-256");
  const TlsIdentity stranger = MakeSelfSigned("localhost", "P-256");
  PluginHandshake handshake;
  auto process = Launch(terraform.cert_pem, handshake);
  ASSERT_TRUE(process);
  CheckPeers(handshake,
             {
                 {"Terraform, TLS 1.2", Offer(&terraform, TLS1_2_VERSION), true},
                 {"no certificate, TLS 1.2", Offer(nullptr, TLS1_2_VERSION), false},
                 {"another self-signed, TLS 1.2", Offer(&stranger, TLS1_2_VERSION), false},
                 {"signed by a root CA, TLS 1.2", Offer(&ca_signed_, TLS1_2_VERSION), false},
                 {"Terraform, TLS 1.2 CBC suites only",
                  Offer(&terraform, TLS1_2_VERSION, kCbcCiphers), false},
             });
}

TEST_F(PeersTest, AnUnparsableCertificateLetsNobodyIn) {
  const std::string not_a_certificate_der =
      "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
  const std::vector<std::pair<std::string, std::string>> values = {
      {"plain text", "not PEM at all"},
      {"a private key", terraform_.key_pem},
      {"a certificate block that is no certificate", not_a_certificate_der},
      {"a certificate cut short", terraform_.cert_pem.substr(0, terraform_.cert_pem.size() / 2)},
  };
  const std::vector<std::pair<std::string, TlsClientOffer>> peers = {
      {"Terraform, TLS 1.3", Offer(&terraform_)},
      {"signed by a root CA, TLS 1.3", Offer(&ca_signed_)},
      {"signed by a root CA, TLS 1.2", Offer(&ca_signed_, TLS1_2_VERSION)},
      {"another self-signed", Offer(&stranger_)},
      {"no certificate", Offer(nullptr)},
  };
  int refused = 0;
  for (const auto& [name, value] : values) {
    PluginHandshake handshake;
    auto process = Launch(value, handshake);
    ASSERT_TRUE(process) << name;
    // Standard error has a reader of its own: the handshake can be in while the lines logged
    // before it are not yet. The last of them is "plugin address".
    ASSERT_TRUE(process->WaitForStderr("plugin address")) << name << "\n" << process->Stderr();
    EXPECT_EQ(LinesWithMessage(ParseLogLines(process->Stderr()),
                               "client cert provided but failed to parse")
                  .size(),
              1u)
        << name;
    for (const auto& [peer, offer] : peers) {
      const TlsProbeResult result = ProbeTlsClient(handshake, offer);
      EXPECT_FALSE(result.accepted) << name << ", " << peer;
      refused += result.accepted ? 0 : 1;
    }
    EXPECT_FALSE(HealthCallAnswered(handshake, terraform_)) << name;
    EXPECT_FALSE(HealthCallAnswered(handshake, ca_signed_)) << name;
  }
  std::printf("refused %d of %zu\n", refused, values.size() * peers.size());
}

}  // namespace
}  // namespace vantle::testsupport

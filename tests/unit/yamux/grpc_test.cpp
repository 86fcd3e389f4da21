// gRPC calls carried by streams of one multiplexed connection: served on the streams' socket-pair
// ends directly, and bridged to a private listener that does mutual TLS.
#include <fcntl.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/create_channel_posix.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>
#include <grpcpp/server_posix.h>
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/yamux/openers.h"
#include "internal/yamux/session.h"
#include "tests/unit/yamux/test_client.h"

namespace vantle::yamux::testing {
namespace {

// grpc.health.v1.HealthCheckResponse{status: SERVING}, as protobuf bytes.
const std::string kServing("\x08\x01", 2);

// Calls the standard health check with an empty request (the whole server) and returns the raw
// response, or the status message on failure.
std::string CheckHealth(const std::shared_ptr<grpc::Channel>& channel) {
  grpc::GenericStub stub(channel);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  grpc::Slice empty;
  grpc::ByteBuffer request(&empty, 1);  // a message of no bytes: the request with no fields
  grpc::ByteBuffer response;
  std::promise<grpc::Status> done;
  stub.UnaryCall(&context, "/grpc.health.v1.Health/Check", grpc::StubOptions(), &request,
                 &response, [&](grpc::Status status) { done.set_value(status); });
  const grpc::Status status = done.get_future().get();
  if (!status.ok()) return "error: " + status.error_message();
  std::vector<grpc::Slice> slices;
  if (!response.Dump(&slices).ok()) return "error: unreadable response";
  std::string bytes;
  for (const grpc::Slice& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return bytes;
}

// The client's half of a stream: a gRPC channel on a socket pair bridged into a new stream.
std::shared_ptr<grpc::Channel> ChannelOverNewStream(TestClient& client) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  client.Bridge(client.Open(), UniqueFd(ends[0]));
  return grpc::CreateInsecureChannelFromFd("yamux-stream", ends[1]);
}

std::unique_ptr<grpc::Server> StartHealthServer(const std::string& address = "",
                                                std::shared_ptr<grpc::ServerCredentials> creds = {}) {
  grpc::EnableDefaultHealthCheckService(true);
  grpc::ServerBuilder builder;
  if (!address.empty()) builder.AddListeningPort(address, creds);
  return builder.BuildAndStart();
}

void ExpectCallsOnEveryChannel(const std::vector<std::shared_ptr<grpc::Channel>>& channels) {
  std::vector<std::future<std::string>> calls;
  for (int round = 0; round < 3; ++round) {
    for (const auto& channel : channels) {
      calls.push_back(std::async(std::launch::async, [&channel] { return CheckHealth(channel); }));
    }
  }
  for (auto& call : calls) EXPECT_EQ(call.get(), kServing);
}

TEST(GrpcOverStreamsTest, ServesCallsOnStreamDescriptors) {
  std::unique_ptr<grpc::Server> server = StartHealthServer();
  ASSERT_NE(server, nullptr);
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ServerSession session(UniqueFd{ends[0]}, SocketPairOpener([&](UniqueFd fd) {
                          grpc::AddInsecureChannelFromFd(server.get(), fd.release());
                        }));
  auto result = std::async(std::launch::async, [&] { return session.Run(); });
  {
    TestClient client{UniqueFd(ends[1])};
    std::vector<std::shared_ptr<grpc::Channel>> channels;
    for (int i = 0; i < 3; ++i) channels.push_back(ChannelOverNewStream(client));
    ExpectCallsOnEveryChannel(channels);
    EXPECT_FALSE(client.WindowOverrun());
    channels.clear();
    server->Shutdown();
  }
  EXPECT_EQ(result.get().end, SessionEnd::kPeerClosed);
}

// A self-signed ECDSA certificate for "localhost" that serves as its own root, for both sides.
struct TestIdentity {
  std::string key_pem;
  std::string cert_pem;
};

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

TestIdentity MakeIdentity() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert, NID_ext_key_usage, "serverAuth,clientAuth");
  AddExtension(cert, NID_subject_alt_name, "DNS:localhost");
  X509_sign(cert, key, EVP_sha256());
  BIO* key_bio = BIO_new(BIO_s_mem());
  BIO* cert_bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_X509(cert_bio, cert);
  TestIdentity identity{BioText(key_bio), BioText(cert_bio)};
  BIO_free(key_bio);
  BIO_free(cert_bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  return identity;
}

UniqueFd Listen(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 8) != 0) {
    fd.reset();
  }
  return fd;
}

// The provider's side listens privately with mutual TLS and the session bridges each stream to
// it; the client's TLS connections enter the multiplexed connection through a local listener
// that opens one stream per connection. TLS then runs end to end inside each stream.
TEST(GrpcOverStreamsTest, MutualTlsRunsEndToEndThroughBridgedStreams) {
  char dir_template[] = "/tmp/yamux-grpc-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const TestIdentity identity = MakeIdentity();

  grpc::SslServerCredentialsOptions server_tls(
      GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  server_tls.pem_root_certs = identity.cert_pem;
  server_tls.pem_key_cert_pairs = {{identity.key_pem, identity.cert_pem}};
  std::unique_ptr<grpc::Server> server =
      StartHealthServer("unix:" + dir + "/private.sock", grpc::SslServerCredentials(server_tls));
  ASSERT_NE(server, nullptr);

  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ServerSession session(UniqueFd{ends[0]}, UnixSocketOpener(dir + "/private.sock"));
  auto result = std::async(std::launch::async, [&] { return session.Run(); });
  {
    TestClient client{UniqueFd(ends[1])};
    UniqueFd entry = Listen(dir + "/entry.sock");
    ASSERT_TRUE(entry.valid());
    std::thread acceptor([&] {
      for (int conn; (conn = ::accept4(entry.get(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        client.Bridge(client.Open(), UniqueFd(conn));
      }
    });
    grpc::SslCredentialsOptions client_tls{identity.cert_pem, identity.key_pem, identity.cert_pem};
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride("localhost");
    std::vector<std::shared_ptr<grpc::Channel>> channels;
    for (int i = 0; i < 3; ++i) {
      // Distinct arguments keep gRPC from sharing one connection between the channels.
      args.SetInt("yamux.test.channel", i);
      channels.push_back(grpc::CreateCustomChannel("unix:" + dir + "/entry.sock",
                                                   grpc::SslCredentials(client_tls), args));
    }
    ExpectCallsOnEveryChannel(channels);

    // Without a client certificate the private listener refuses the handshake.
    grpc::SslCredentialsOptions anonymous{identity.cert_pem, "", ""};
    args.SetInt("yamux.test.channel", 99);
    EXPECT_NE(CheckHealth(grpc::CreateCustomChannel("unix:" + dir + "/entry.sock",
                                                    grpc::SslCredentials(anonymous), args)),
              kServing);

    channels.clear();
    server->Shutdown();
    ::shutdown(entry.get(), SHUT_RDWR);
    acceptor.join();
  }
  EXPECT_EQ(result.get().end, SessionEnd::kPeerClosed);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantle::yamux::testing

// gRPC calls carried by streams of one multiplexed connection: served on the streams' socket-pair
// ends directly, and bridged to a private listener that does mutual TLS.
#include <fcntl.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/create_channel_posix.h>
#include <grpcpp/generic/async_generic_service.h>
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

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/yamux/openers.h"
#include "internal/yamux/session.h"
#include "tests/support/yamux_client.h"
#include "tests/support/yamux_entrance.h"

namespace vantle::yamux::testing {
namespace {

using testsupport::YamuxClient;
using testsupport::YamuxEntrance;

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
  stub.UnaryCall(&context, "/grpc.health.v1.Health/Check", grpc::StubOptions(), &request, &response,
                 [&](grpc::Status status) { done.set_value(status); });
  const grpc::Status status = done.get_future().get();
  if (!status.ok()) return "error: " + status.error_message();
  std::vector<grpc::Slice> slices;
  if (!response.Dump(&slices).ok()) return "error: unreadable response";
  std::string bytes;
  for (const grpc::Slice& s : slices)
    bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return bytes;
}

// The client's half of a stream: a gRPC channel on a socket pair bridged into a new stream.
std::shared_ptr<grpc::Channel> ChannelOverNewStream(YamuxClient& client) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  client.Bridge(client.Open(), UniqueFd(ends[0]));
  return grpc::CreateInsecureChannelFromFd("yamux-stream", ends[1]);
}

// A gRPC server that answers health checks with gRPC's default health service. That service joins
// only when the server starts, too late for the builder's rule that the server have a queue it
// polls, so a callback service that answers nothing (unknown methods get UNIMPLEMENTED) is
// registered to give it one. A callback service serves one server for its whole life: each server
// has its own, which outlives it.
class HealthServer {
 public:
  using Configure = std::function<void(grpc::ServerBuilder&)>;

  // `configure` adds the listening ports or connection acceptors.
  explicit HealthServer(const Configure& configure) {
    grpc::EnableDefaultHealthCheckService(true);
    grpc::ServerBuilder builder;
    builder.RegisterCallbackGenericService(&polled_queue_);
    configure(builder);
    server_ = builder.BuildAndStart();
  }
  HealthServer(const HealthServer&) = delete;
  HealthServer& operator=(const HealthServer&) = delete;

  // Null when the server did not start.
  grpc::Server* get() const { return server_.get(); }

 private:
  grpc::CallbackGenericService polled_queue_;
  std::unique_ptr<grpc::Server> server_;  // last: destroyed before the service it calls
};

void ExpectCallsOnEveryChannel(const std::vector<std::shared_ptr<grpc::Channel>>& channels) {
  std::vector<std::future<std::string>> calls;
  for (int round = 0; round < 3; ++round) {
    for (const auto& channel : channels) {
      calls.push_back(std::async(std::launch::async, [&channel] { return CheckHealth(channel); }));
    }
  }
  for (auto& call : calls) EXPECT_EQ(call.get(), kServing);
}

// Runs gRPC calls on three streams of one connection; `opener` hands each stream to `server`.
void ExpectPlainCallsThroughStreams(std::unique_ptr<HealthServer> server, StreamOpener opener) {
  ASSERT_NE(server->get(), nullptr);
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ServerSession session(UniqueFd{ends[0]}, std::move(opener));
  auto result = std::async(std::launch::async, [&] { return session.Run(); });
  {
    YamuxClient client{UniqueFd(ends[1])};
    std::vector<std::shared_ptr<grpc::Channel>> channels;
    for (int i = 0; i < 3; ++i) channels.push_back(ChannelOverNewStream(client));
    ExpectCallsOnEveryChannel(channels);
    EXPECT_FALSE(client.WindowOverrun());
    channels.clear();
    server->get()->Shutdown();
  }
  EXPECT_EQ(result.get().end, SessionEnd::kPeerClosed);
}

// The server takes each stream's socket-pair end as an accepted connection and runs its
// handshake (TLS when `credentials` say so) on it, as for connections from an accept loop.
std::pair<std::unique_ptr<HealthServer>, StreamOpener> ServedByExternalAcceptor(
    std::shared_ptr<grpc::ServerCredentials> credentials) {
  std::shared_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor;
  auto server = std::make_unique<HealthServer>([&](grpc::ServerBuilder& builder) {
    acceptor = builder.experimental().AddExternalConnectionAcceptor(
        grpc::ServerBuilder::experimental_type::ExternalConnectionType::FROM_FD, credentials);
  });
  return {std::move(server), SocketPairOpener([acceptor](UniqueFd fd) {
            grpc::experimental::ExternalConnectionAcceptor::NewConnectionParameters connection;
            connection.fd = fd.release();
            acceptor->HandleNewConnection(&connection);
          })};
}

TEST(GrpcOverStreamsTest, ServedByTheExternalConnectionAcceptor) {
  auto [server, opener] = ServedByExternalAcceptor(grpc::InsecureServerCredentials());
  ExpectPlainCallsThroughStreams(std::move(server), std::move(opener));
}

TEST(GrpcOverStreamsTest, ServedWithAddInsecureChannelFromFd) {
  auto server = std::make_unique<HealthServer>([](grpc::ServerBuilder&) {});
  grpc::Server* raw = server->get();
  ExpectPlainCallsThroughStreams(std::move(server), SocketPairOpener([raw](UniqueFd fd) {
                                   grpc::AddInsecureChannelFromFd(raw, fd.release());
                                 }));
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

std::shared_ptr<grpc::ServerCredentials> ServerTls(const TestIdentity& identity) {
  grpc::SslServerCredentialsOptions tls(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  tls.pem_root_certs = identity.cert_pem;
  tls.pem_key_cert_pairs = {{identity.key_pem, identity.cert_pem}};
  return grpc::SslServerCredentials(tls);
}

// A TLS-serving gRPC server and the way the session hands it each stream.
struct TlsServing {
  std::unique_ptr<HealthServer> server;
  StreamOpener opener;
};

// The server listens privately with mutual TLS; the session bridges each stream to that listener.
TlsServing ThroughPrivateListener(const std::string& dir, const TestIdentity& identity) {
  const std::string path = dir + "/private.sock";
  auto server = std::make_unique<HealthServer>([&](grpc::ServerBuilder& builder) {
    builder.AddListeningPort("unix:" + path, ServerTls(identity));
  });
  return {std::move(server), UnixSocketOpener(path)};
}

TlsServing ThroughExternalAcceptor(const TestIdentity& identity) {
  auto [server, opener] = ServedByExternalAcceptor(ServerTls(identity));
  return {std::move(server), std::move(opener)};
}

class MutualTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/yamux-grpc-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The client's TLS connections enter the multiplexed connection through a local listener that
  // opens one stream per connection, so TLS runs end to end inside each stream.
  void ExpectCallsThroughStreams(TlsServing serving) {
    ASSERT_NE(serving.server->get(), nullptr);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ServerSession session(UniqueFd{ends[0]}, serving.opener);
    auto result = std::async(std::launch::async, [&] { return session.Run(); });
    {
      YamuxClient client{UniqueFd(ends[1])};
      YamuxEntrance entrance(client, dir_ + "/entry.sock");
      ASSERT_TRUE(entrance.listening());
      grpc::ChannelArguments args;
      args.SetSslTargetNameOverride("localhost");
      auto channel = [&](const grpc::SslCredentialsOptions& tls, int n) {
        // Distinct arguments keep gRPC from sharing one connection between channels.
        args.SetInt("yamux.test.channel", n);
        return grpc::CreateCustomChannel("unix:" + entrance.path(), grpc::SslCredentials(tls),
                                         args);
      };
      const grpc::SslCredentialsOptions with_cert{identity_.cert_pem, identity_.key_pem,
                                                  identity_.cert_pem};
      std::vector<std::shared_ptr<grpc::Channel>> channels;
      for (int i = 0; i < 3; ++i) channels.push_back(channel(with_cert, i));
      ExpectCallsOnEveryChannel(channels);
      // Without a client certificate the server refuses the handshake.
      EXPECT_NE(CheckHealth(channel({identity_.cert_pem, "", ""}, 99)), kServing);

      channels.clear();
      serving.server->get()->Shutdown();
    }
    EXPECT_EQ(result.get().end, SessionEnd::kPeerClosed);
  }

  std::string dir_;
  const TestIdentity identity_ = MakeIdentity();
};

TEST_F(MutualTlsTest, StreamsBridgedToAPrivateListener) {
  ExpectCallsThroughStreams(ThroughPrivateListener(dir_, identity_));
}

TEST_F(MutualTlsTest, StreamsHandedToTheServersExternalAcceptor) {
  ExpectCallsThroughStreams(ThroughExternalAcceptor(identity_));
}

}  // namespace
}  // namespace vantle::yamux::testing

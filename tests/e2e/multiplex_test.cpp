// The provider with PLUGIN_MULTIPLEX_GRPC on, as Terraform's plugin client uses it: the first
// connection to the socket carries a multiplexed session whose every stream is one gRPC connection
// (TLS inside each stream with automatic mTLS), later connections are plain, Shutdown through a
// stream ends the process, and a session that breaks the protocol ends alone.
#include <dirent.h>
#include <fcntl.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/create_channel_posix.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <future>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "grpc/health/v1/health.grpc.pb.h"
#include "internal/yamux/unique_fd.h"
#include "plugin.grpc.pb.h"
#include "tests/support/log_lines.h"
#include "tests/support/plugin_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/yamux_client.h"
#include "tests/support/yamux_entrance.h"
#include "tfplugin6.grpc.pb.h"

namespace vantle::testsupport {
namespace {

using namespace std::chrono_literals;
using grpc::health::v1::HealthCheckRequest;
using grpc::health::v1::HealthCheckResponse;
using yamux::UniqueFd;

yamux::UniqueFd ConnectUnix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) fd.reset();
  return fd;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The sockets the process has open: its listener and the connections it serves, among them
// both ends of every stream's socket pair. REQUIRES: it was launched inspectable.
size_t OpenSocketCount(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) {
    ADD_FAILURE() << "cannot read " << fds << ": " << std::strerror(errno);
    return 0;
  }
  size_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64] = {};
    if (::readlink((fds + entry->d_name).c_str(), target, sizeof target - 1) > 0) {
      count += std::string_view(target).starts_with("socket:");
    }
  }
  ::closedir(dir);
  return count;
}

// The process's socket count once it has come back to `expected`, or what it is when it has not
// within a generous bound (the server closes its ends of a connection a moment after the peer).
size_t SocketCountSettledAt(pid_t pid, size_t expected) {
  size_t count = OpenSocketCount(pid);
  for (int i = 0; i < 200 && count != expected; ++i) {
    std::this_thread::sleep_for(50ms);
    count = OpenSocketCount(pid);
  }
  return count;
}

std::unique_ptr<grpc::ClientContext> ContextWithDeadline(std::chrono::seconds limit = 10s) {
  auto context = std::make_unique<grpc::ClientContext>();
  context->set_deadline(std::chrono::system_clock::now() + limit);
  return context;
}

// What one channel's calls came back with: empty when all was as expected.
std::string CallsFail(const std::shared_ptr<grpc::Channel>& channel) {
  HealthCheckRequest health_request;
  health_request.set_service("plugin");
  HealthCheckResponse health;
  const grpc::Status health_status = grpc::health::v1::Health::NewStub(channel)->Check(
      ContextWithDeadline().get(), health_request, &health);
  if (!health_status.ok()) return "health: " + health_status.error_message();
  if (health.status() != HealthCheckResponse::SERVING) return "health: not serving";

  tfplugin6::GetProviderSchema::Response schema;
  const grpc::Status schema_status = tfplugin6::Provider::NewStub(channel)->GetProviderSchema(
      ContextWithDeadline().get(), {}, &schema);
  if (!schema_status.ok()) return "schema: " + schema_status.error_message();
  if (schema.diagnostics_size() != 0) return "schema: diagnostics";
  if (!schema.data_source_schemas().contains("vantle_secrets")) return "schema: no vantle_secrets";
  if (schema.provider().block().attributes_size() == 0) return "schema: no provider attributes";
  return "";
}

// Runs the calls on every channel at once, twice over.
void ExpectCallsOnEveryChannel(const std::vector<std::shared_ptr<grpc::Channel>>& channels) {
  std::vector<std::future<std::string>> calls;
  for (int round = 0; round < 2; ++round) {
    for (const auto& channel : channels) {
      calls.push_back(std::async(std::launch::async, [&channel] { return CallsFail(channel); }));
    }
  }
  for (auto& call : calls) EXPECT_EQ(call.get(), "");
}

void CallShutdown(const std::shared_ptr<grpc::Channel>& channel) {
  ::plugin::Empty request;
  ::plugin::Empty response;
  // The server stops at once: the call itself may end with a transport error.
  (void)::plugin::GRPCController::NewStub(channel)->Shutdown(ContextWithDeadline().get(), request,
                                                             &response);
}

// A plain gRPC channel on a new stream of `client`.
std::shared_ptr<grpc::Channel> PlainChannelOverNewStream(YamuxClient& client) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  client.Bridge(client.Open(), UniqueFd(ends[0]));
  // gRPC's channel on a descriptor hangs unless the descriptor is non-blocking.
  ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  return grpc::CreateInsecureChannelFromFd("yamux-stream", ends[1]);
}

// A mutual-TLS channel whose connection enters `entrance` and so becomes one stream. `n` keeps
// channels from sharing a connection.
std::shared_ptr<grpc::Channel> TlsChannelOverNewStream(const YamuxEntrance& entrance,
                                                       const PluginHandshake& handshake,
                                                       const TlsIdentity& client, int n) {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = handshake.ServerCertificatePem();
  tls.pem_private_key = client.key_pem;
  tls.pem_cert_chain = client.cert_pem;
  grpc::ChannelArguments arguments;
  arguments.SetSslTargetNameOverride("localhost");
  arguments.SetInt("vantle.test.stream", n);
  return grpc::CreateCustomChannel("unix:" + entrance.path(), grpc::SslCredentials(tls), arguments);
}

class MultiplexTest : public ::testing::Test {
 protected:
  // Starts the provider with multiplexing on (and `extra`) and reads its handshake.
  void Launch(const std::map<std::string, std::string>& extra = {}) {
    auto environment = TerraformEnvironment(tmp_.path(), extra);
    environment["PLUGIN_MULTIPLEX_GRPC"] = "true";
    // Inspectable: the tests count its sockets.
    process_ = PluginProcess::Start(environment, ProviderBinary(), {}, {.inspectable = true});
    ASSERT_NE(process_, nullptr);
    const auto handshake = process_->ReadHandshake();
    ASSERT_TRUE(handshake) << process_->Stderr();
    handshake_ = *handshake;
    ASSERT_EQ(handshake_.fields.size(), 7u);
    EXPECT_EQ(handshake_.fields[6], "true");
  }

  // A multiplexer client on a new connection to the socket.
  std::unique_ptr<YamuxClient> ConnectClient() {
    UniqueFd connection = ConnectUnix(handshake_.socket_path());
    EXPECT_TRUE(connection.valid());
    return std::make_unique<YamuxClient>(std::move(connection));
  }

  void ExpectCleanExit() {
    EXPECT_EQ(process_->WaitForExit(), 0) << process_->Stderr();
    EXPECT_FALSE(PathExists(handshake_.socket_path()));
  }

  TempDir tmp_;
  std::unique_ptr<PluginProcess> process_;
  PluginHandshake handshake_;
};

TEST_F(MultiplexTest, StreamsOfTheFirstConnectionCarryPlainCallsUntilShutdown) {
  Launch();
  auto client = ConnectClient();
  std::vector<std::shared_ptr<grpc::Channel>> streams;
  for (int i = 0; i < 3; ++i) streams.push_back(PlainChannelOverNewStream(*client));
  ExpectCallsOnEveryChannel(streams);
  // A later connection is an ordinary one.
  EXPECT_EQ(CallsFail(PluginProcess::Connect(handshake_)), "");
  ExpectCallsOnEveryChannel(streams);
  EXPECT_FALSE(client->WindowOverrun());

  CallShutdown(PlainChannelOverNewStream(*client));
  ExpectCleanExit();
  // The session said go-away (normal) before the process ended.
  EXPECT_EQ(client->WaitGoAway(), 0u);
}

TEST_F(MultiplexTest, StreamsOfTheFirstConnectionCarryMutualTlsUntilShutdown) {
  const TlsIdentity terraform = MakeSelfSigned("localhost", "P-521");
  Launch({{"PLUGIN_CLIENT_CERT", terraform.cert_pem}});
  ASSERT_FALSE(handshake_.server_certificate().empty());
  auto client = ConnectClient();
  YamuxEntrance entrance(*client, tmp_.File("entrance.sock"));
  ASSERT_TRUE(entrance.listening());

  std::vector<std::shared_ptr<grpc::Channel>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(TlsChannelOverNewStream(entrance, handshake_, terraform, i));
  }
  ExpectCallsOnEveryChannel(streams);
  // The TLS handshake runs inside a stream exactly as on the socket: TLS 1.3 with Terraform's
  // certificate, and no session for a client without it or with another one.
  PluginHandshake through_stream = handshake_;
  through_stream.fields[3] = entrance.path();
  const TlsIdentity stranger = MakeSelfSigned("localhost", "P-521");
  std::string failure;
  EXPECT_TRUE(Tls13ClientAccepted(through_stream, &terraform, failure)) << failure;
  EXPECT_FALSE(Tls13ClientAccepted(through_stream, nullptr, failure));
  EXPECT_FALSE(Tls13ClientAccepted(through_stream, &stranger, failure));
  EXPECT_EQ(CallsFail(PluginProcess::Connect(handshake_, &terraform)), "");
  ExpectCallsOnEveryChannel(streams);

  CallShutdown(TlsChannelOverNewStream(entrance, handshake_, terraform, 99));
  ExpectCleanExit();
  EXPECT_EQ(client->WaitGoAway(), 0u);
}

TEST_F(MultiplexTest, BadInputEndsOnlyTheMultiplexedConnection) {
  enum : uint8_t { kData = 0, kWindowUpdate = 1, kPing = 2 };
  enum : uint16_t { kSyn = 1 };
  struct Case {
    std::string name;
    std::string bytes;  // sent after a call has gone through stream 1
    bool hang_up;       // the peer then stops writing
    std::optional<uint32_t> go_away;
    std::string error;  // the logged error
  };
  const std::vector<Case> cases = {
      {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, 1, "unsupported protocol version"},
      {"wrong version", RawYamuxFrame(1, kPing, kSyn, 0, 7), false, 1,
       "unsupported protocol version"},
      {"oversized length", RawYamuxFrame(0, kData, 0, 1, kYamuxWindow + 1), false, 1,
       "data frame longer than any window"},
      {"stream id reused", RawYamuxFrame(0, kWindowUpdate, kSyn, 1, 0), false, 1,
       "stream id reused: 1"},
      {"vanishes mid-frame", RawYamuxFrame(0, kData, 0, 1, 10, "abc"), true, std::nullopt,
       "connection closed in the middle of a frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch();
    const size_t sockets_before = OpenSocketCount(process_->pid());
    {
      auto client = ConnectClient();
      const auto stream = PlainChannelOverNewStream(*client);
      ASSERT_EQ(CallsFail(stream), "");
      client->SendRaw(c.bytes);
      if (c.hang_up) client->HangUp();
      EXPECT_EQ(client->WaitGoAway(), c.go_away);
      EXPECT_TRUE(client->WaitClosed());
    }
    ASSERT_TRUE(process_->WaitForStderr("yamux session ended")) << process_->Stderr();
    const auto lines = LinesWithMessage(ParseLogLines(process_->Stderr()), "yamux session ended");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Get("@level"), "error");
    EXPECT_EQ(lines[0].Get("error"), c.error);
    // The session's connection, its streams' socket pairs and the server's ends are all closed.
    EXPECT_EQ(SocketCountSettledAt(process_->pid(), sockets_before), sockets_before);

    EXPECT_EQ(process_->WaitForExit(0ms), std::nullopt);
    const auto plain = PluginProcess::Connect(handshake_);
    EXPECT_EQ(CallsFail(plain), "");
    CallShutdown(plain);
    ExpectCleanExit();
  }
}

}  // namespace
}  // namespace vantle::testsupport

#include "internal/plugin/serve.h"

#include <fcntl.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "internal/logging/logger.h"
#include "internal/plugin/accept_loop.h"
#include "internal/plugin/broker_service.h"
#include "internal/plugin/controller_service.h"
#include "internal/plugin/core_dumps.h"
#include "internal/plugin/early_certificate.h"
#include "internal/plugin/grpc_log.h"
#include "internal/plugin/handshake.h"
#include "internal/plugin/health_service.h"
#include "internal/plugin/interrupts.h"
#include "internal/plugin/mtls.h"
#include "internal/plugin/multiplexer.h"
#include "internal/plugin/reattach.h"
#include "internal/plugin/reflection_service.h"
#include "internal/plugin/socket.h"
#include "internal/plugin/stdio_forwarder.h"
#include "internal/plugin/stdio_service.h"
#include "internal/posix/environment.h"
#include "internal/posix/write_all.h"

namespace vantle::plugin {
namespace {

using logging::Level;

// A schema, a configuration or a state travels in one message.
constexpr int kMaxMessageBytes = 256 * 1024 * 1024;

// The process ends with this status when the server certificate cannot be made, as a Go plugin
// does when it panics there.
constexpr int kCertificateFailureStatus = 2;

// How long a multiplexed connection may go on draining once the server has stopped: long enough
// for the streams' last bytes and the go-away to reach Terraform, short enough that a peer that
// reads nothing cannot hold up the exit.
constexpr std::chrono::seconds kSessionGrace(2);

const logging::Logger& ServerLog() {
  static const logging::Logger logger(logging::Module::kServer);
  return logger;
}

// Set once by Shutdown or a failed accept; the main thread waits for it.
class StopLatch {
 public:
  void Request() {
    {
      std::lock_guard lock(mu_);
      requested_ = true;
    }
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return requested_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool requested_ = false;
};

// With 0, 1 or 2 closed, the socket or a pipe could land there and take the handshake line or
// stray output; /dev/null fills the gap.
void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", O_RDWR);
  }
}

// Credentials that present a fresh server certificate and require a client certificate that
// verifies against PLUGIN_CLIENT_CERT. Puts the certificate in the handshake; on failure to
// make it the process ends (after removing the socket).
std::shared_ptr<grpc::ServerCredentials> MutualTls(
    const std::string& client_pem, std::future<absl::StatusOr<ServerCertificate>> certificate,
    Handshake& handshake, std::unique_ptr<UnixListener>& listener) {
  ServerLog().Log(Level::kInfo, "configuring server automatic mTLS");
  const TrustPool pool = ReadTrustPool(client_pem);
  if (pool.count == 0) {
    // The empty pool is kept: no client certificate will verify, so every client is refused.
    ServerLog().Log(Level::kError, "client cert provided but failed to parse",
                    {{"cert", client_pem}});
  }
  const absl::StatusOr<ServerCertificate> made = certificate.get();
  if (!made.ok()) {
    ServerLog().Log(Level::kError,
                    made.status().code() == absl::StatusCode::kDataLoss
                        ? "failed to parse server certificate"
                        : "failed to generate server certificate",
                    {{"error", std::string(made.status().message())}});
    listener.reset();
    std::exit(kCertificateFailureStatus);
  }
  handshake.server_certificate = made->der_base64;
  grpc::SslServerCredentialsOptions ssl(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  ssl.pem_root_certs = pool.pem;
  ssl.pem_key_cert_pairs.push_back({made->private_key_pem, made->certificate_pem});
  return grpc::SslServerCredentials(ssl);
}

// The services every plugin serves beside the provider's.
struct PluginServices {
  PluginServices(StopLatch& stop, StdioHub& hub)
      : controller([&stop] { stop.Request(); }), stdio(hub) {}

  void RegisterOn(grpc::ServerBuilder& builder) {
    builder.RegisterService(&health);
    builder.RegisterService(&controller);
    builder.RegisterService(&stdio);
    builder.RegisterService(&broker);
    reflection.RegisterOn(builder);
  }

  HealthService health;
  ControllerService controller;
  StdioService stdio;
  BrokerService broker;
  ReflectionServices reflection;
};

// The RPC server's parts that need no credentials: every service registered on the builder, the
// protocol service last (the factory's one call). Made while the server certificate is being made.
struct ServerParts {
  ServerParts(const ProtocolServiceFactory& factory, const std::string& address)
      : services(stop, hub) {
    builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
    builder.SetMaxSendMessageSize(kMaxMessageBytes);
    services.RegisterOn(builder);
    logging::SetProviderAddress(address);
    protocol_service = factory();
    builder.RegisterService(protocol_service->Service());
  }

  StopLatch stop;
  StdioHub hub;
  PluginServices services;
  grpc::ServerBuilder builder;
  std::unique_ptr<ProtocolService> protocol_service;
};

// Terraform stops its plugins itself after a Ctrl-C, which it forwards to them too.
void LogIgnoredInterrupt(int64_t count) {
  ServerLog().Log(Level::kTrace, "plugin received interrupt signal, ignoring", {{"count", count}});
}

// Ends the process once serving has stopped and the socket file is gone. What is left (the RPC
// server, its connections and calls, the threads) is the kernel's to free: Terraform waits for the
// process to be gone after Shutdown, and gRPC's own teardown would join a poller thread that gRPC
// starts for writes that had to wait, such as a large answer's, which only wakes after up to 10 s.
[[noreturn]] void EndServedProcess() {
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();  // exit handlers are skipped, so the leak check runs here
#endif
  std::_Exit(0);
}

// What differs, once the RPC server's parts are made, between serving Terraform and serving on
// our own for a debugger.
struct ServingMode {
  std::shared_ptr<grpc::ServerCredentials> credentials;
  std::string announcement;             // written to descriptor 1 once the server runs
  bool count_interrupts = false;        // from then on, count SIGINT and go on serving
  StdioForwarder* forwarder = nullptr;  // takes descriptors 1 and 2 over when given
  bool multiplex = false;               // the first accepted connection carries streams
};

// The rest of start-up, then serving: builds and starts the RPC server, writes the announcement
// (the handshake line, or the debug instructions), forwards the standard streams when asked and
// accepts connections (the first one multiplexed when asked) until Shutdown, a failed accept or
// whatever else requests the stop; then removes the socket file and ends the process. Returns
// only when the server could not be built.
void ServeUntilStopped(ServerParts& parts, const ServingMode& mode, UnixListener& listener) {
  std::shared_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor =
      parts.builder.experimental().AddExternalConnectionAcceptor(
          grpc::ServerBuilder::experimental_type::ExternalConnectionType::FROM_FD,
          mode.credentials);
  std::unique_ptr<grpc::Server> server = parts.builder.BuildAndStart();
  if (!server) {
    ServerLog().Log(Level::kError, "protocol init",
                    {{"error", "the RPC server could not be built and started"}});
    return;
  }

  ServerLog().Log(Level::kDebug, "plugin address",
                  {{"network", "unix"}, {"address", listener.path()}});
  posix::WriteAll(STDOUT_FILENO, mode.announcement);

  std::unique_ptr<InterruptCounter> interrupts;
  if (mode.count_interrupts) interrupts = InterruptCounter::Start(LogIgnoredInterrupt);
  if (mode.forwarder != nullptr) mode.forwarder->Start(parts.hub);
  // Each connection handed to the server is one HTTP/2 connection, TLS first when mutual TLS is
  // on: an accepted one, or one stream of the multiplexed connection.
  const ConnectionSink serve_connection = [acceptor](int fd) {
    grpc::experimental::ExternalConnectionAcceptor::NewConnectionParameters connection;
    connection.fd = fd;
    acceptor->HandleNewConnection(&connection);
  };
  // With multiplexing on, the first accepted connection carries streams; the rest are served as is.
  Multiplexer multiplexer(serve_connection);
  const ConnectionSink on_accept =
      mode.multiplex ? ConnectionSink([&multiplexer](int fd) { multiplexer.Accept(fd); })
                     : serve_connection;
  StopLatch& stop = parts.stop;
  AcceptLoop accepting(listener.fd(), listener.path(), on_accept,
                       [&stop](const std::string& failure) {
                         ServerLog().Log(Level::kError, "grpc server", {{"error", failure}});
                         stop.Request();
                       });

  stop.Wait();
  // Without multiplexing nothing needs an orderly end: the socket file goes, then the process.
  if (!mode.multiplex) {
    listener.RemoveFile();
    EndServedProcess();
  }
  accepting.Stop();
  listener.Close();
  if (multiplexer.HasSession()) {
    // The session's peer is told go-away, and what the streams still carry (the server's last
    // frames among it) drains for a moment before the process ends.
    parts.protocol_service->StopAll();
    multiplexer.StopHandingOver();
    server->Shutdown(std::chrono::system_clock::now());
    multiplexer.Close(kSessionGrace);
  }
  EndServedProcess();
}

// The socket in the directory the environment names, or null after logging why there is none.
std::unique_ptr<UnixListener> OpenListener() {
  absl::StatusOr<std::unique_ptr<UnixListener>> listener =
      UnixListener::Open(SocketDirectory(posix::ProcessGetenv("PLUGIN_UNIX_SOCKET_DIR"),
                                         posix::ProcessGetenv("TMPDIR")),
                         posix::ProcessGetenv("PLUGIN_UNIX_SOCKET_GROUP"));
  if (!listener.ok()) {
    ServerLog().Log(Level::kError, "plugin init error",
                    {{"error", std::string(listener.status().message())}});
    return nullptr;
  }
  return *std::move(listener);
}

// Serving as Terraform's plugin client expects: the cookie, the handshake line, mutual TLS and
// multiplexing when asked, the standard streams forwarded, SIGINT counted and ignored.
void ServeTerraform(const ProtocolServiceFactory& factory, const ServeOptions& options,
                    std::future<absl::StatusOr<ServerCertificate>> certificate) {
  if (posix::ProcessGetenv(kCookieVariable) != kProviderCookie) {
    WriteRefusal();
    std::exit(1);
  }
  Handshake handshake;
  handshake.protocol_version =
      NegotiateProtocolVersion(posix::ProcessGetenv("PLUGIN_PROTOCOL_VERSIONS"));

  // Making the certificate is the slowest step of start-up: it runs on its own thread (begun
  // before main when the environment asked for it then) while this one opens the socket, starts
  // gRPC and makes the RPC server's parts.
  const std::string client_pem = posix::ProcessGetenv("PLUGIN_CLIENT_CERT");
  if (!client_pem.empty() && !certificate.valid()) {
    PrepareOpenSsl();
    certificate = std::async(std::launch::async, GenerateServerCertificate);
  }

  std::unique_ptr<UnixListener> listener = OpenListener();
  if (!listener) return;
  handshake.socket_path = listener->path();
  ServerParts parts(factory, options.address);

  ServingMode mode;
  mode.credentials = grpc::InsecureServerCredentials();
  if (!client_pem.empty()) {
    mode.credentials = MutualTls(client_pem, std::move(certificate), handshake, listener);
  }

  absl::StatusOr<std::unique_ptr<StdioForwarder>> forwarder = StdioForwarder::Create();
  if (!forwarder.ok()) {
    posix::WriteAll(STDERR_FILENO,
                    "Error preparing plugin: " + std::string(forwarder.status().message()) + "\n");
    listener.reset();
    std::exit(1);
  }
  const std::string multiplex = posix::ProcessGetenv("PLUGIN_MULTIPLEX_GRPC");
  handshake.multiplex_field = !multiplex.empty();

  mode.announcement = HandshakeLine(handshake);
  mode.count_interrupts = true;
  mode.forwarder = forwarder->get();
  mode.multiplex = ReadsTrue(multiplex);
  ServeUntilStopped(parts, mode, *listener);
}

// Serving on our own, as a reattached provider is served: no cookie, plain gRPC on the socket
// (Terraform's client connects to a reattached provider without TLS or multiplexing), the
// standard streams left where they are so that the log lines stay on the developer's terminal,
// and the TF_REATTACH_PROVIDERS value in place of the handshake line. SIGINT stops serving.
void ServeDebugger(const ProtocolServiceFactory& factory, const ServeOptions& options) {
  std::unique_ptr<UnixListener> listener = OpenListener();
  if (!listener) return;
  ServerParts parts(factory, options.address);
  // Caught before the instructions appear, so that Ctrl-C works as soon as they say it does.
  StopLatch& stop = parts.stop;
  const std::unique_ptr<InterruptCounter> interrupts =
      InterruptCounter::Start([&stop](int64_t) { stop.Request(); });

  ServingMode mode;
  mode.credentials = grpc::InsecureServerCredentials();
  mode.announcement =
      DebugInstructions(ReattachValue(options.address, listener->path(), ::getpid()));
  ServeUntilStopped(parts, mode, *listener);
}

}  // namespace

absl::Status Serve(const ProtocolServiceFactory& factory, const ServeOptions& options) {
  // Before anything reads the configuration or a secret.
  DisableCoreDumps();
  // Taken before any return: whichever way this returns, the certificate's thread has ended.
  std::future<absl::StatusOr<ServerCertificate>> certificate = TakeEarlyCertificate();
  if (absl::Status valid = ValidateServeOptions(options); !valid.ok()) return valid;
  EnsureStandardDescriptors();
  RouteGrpcLogs();
  if (options.debug) {
    ServeDebugger(factory, options);
  } else {
    ServeTerraform(factory, options, std::move(certificate));
  }
  return absl::OkStatus();
}

}  // namespace vantle::plugin

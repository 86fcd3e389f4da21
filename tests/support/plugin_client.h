// The provider as Terraform runs it, for end-to-end tests: the binary started with a chosen
// environment, its handshake line read from standard output, its standard error captured, and
// gRPC channels to its Unix socket, plain or with mutual TLS (a P-521 client certificate, as
// Terraform's plugin client presents). One owner per process; the captured output may be read
// from any thread.
#pragma once

#include <grpcpp/channel.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/stream.h"

namespace vantle::testsupport {

// The cookie Terraform hands its providers in TF_PLUGIN_MAGIC_COOKIE.
inline constexpr const char* kTerraformProviderCookie =
    "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";

// The provider binary under test: $VANTLE_PROVIDER_BINARY.
std::string ProviderBinary();

// The environment Terraform would give: the cookie and TMPDIR, plus `extra` (which wins).
std::map<std::string, std::string> TerraformEnvironment(
    const std::string& tmpdir, const std::map<std::string, std::string>& extra = {});

// The handshake line's fields.
struct PluginHandshake {
  std::vector<std::string> fields;  // split at "|"
  // Field 4, the socket path; empty when there are fewer fields.
  std::string socket_path() const { return fields.size() > 3 ? fields[3] : ""; }
  // Field 6, the server certificate (base64 DER without padding); empty without mutual TLS.
  std::string server_certificate() const { return fields.size() > 5 ? fields[5] : ""; }
  // The server certificate as PEM; empty when field 6 is empty or not base64 of a certificate.
  std::string ServerCertificatePem() const;
};

// A resource limit a process starts under (setrlimit's resource, soft and hard values).
struct ResourceLimit {
  int resource;
  rlim_t soft;
  rlim_t hard;
};

// How a process is started, beyond its environment and arguments.
struct LaunchOptions {
  std::vector<ResourceLimit> limits{};  // set before it executes; the others are inherited
  // Lets this process read the child's /proc entries that the kernel keeps from other processes
  // of the same user when the child is not dumpable, as the provider is not (fd/, smaps). Root
  // reads them anyway; any other user has the child run as root of a user namespace of its own,
  // which this process owns (its files and sockets still belong to this user outside it).
  bool inspectable = false;
};

class PluginProcess {
 public:
  // Starts `binary` with `arguments` and exactly `environment`, standard input on /dev/null,
  // standard output and error on pipes, as `options` say. Null when it cannot start.
  static std::unique_ptr<PluginProcess> Start(const std::map<std::string, std::string>& environment,
                                              const std::string& binary = ProviderBinary(),
                                              const std::vector<std::string>& arguments = {},
                                              const LaunchOptions& options = {});
  // Kills the process if it still runs.
  ~PluginProcess();
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The first line of standard output, parsed; nullopt if none ends within `limit`.
  std::optional<PluginHandshake> ReadHandshake(
      std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Everything written to standard output so far (the handshake line included).
  std::string Stdout() const;
  // Everything written to standard error so far.
  std::string Stderr() const;
  // Waits until standard error holds `count` occurrences of `needle`; false after `limit`.
  bool WaitForStderr(std::string_view needle, int count = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // The exit status, or nullopt if the process has not exited within `limit` (or was killed
  // by a signal, which `signal` then names).
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::optional<int> signal() const { return signal_; }

  // A channel to the handshake's socket: plain, or (when `client` is given) TLS trusting only
  // the handshake's server certificate and presenting `client`.
  static std::shared_ptr<grpc::Channel> Connect(const PluginHandshake& handshake,
                                                const TlsIdentity* client = nullptr);

 private:
  PluginProcess(pid_t pid, int out_fd, int err_fd);
  void Capture(int fd, std::string& into);

  pid_t pid_;
  mutable std::mutex mu_;
  mutable std::condition_variable grew_;
  std::string stdout_;
  std::string stderr_;
  std::thread out_reader_;
  std::thread err_reader_;
  bool exited_ = false;
  std::optional<int> signal_;
};

// What a TLS client offers the plugin's socket.
struct TlsClientOffer {
  const TlsIdentity* certificate = nullptr;  // presented when given
  int min_version = TLS1_3_VERSION;
  int max_version = TLS1_3_VERSION;
  std::string ciphers;  // OpenSSL's cipher list for TLS 1.2 and older; "" keeps its default
};

struct TlsProbeResult {
  bool accepted = false;  // the server answered the HTTP/2 preface with its SETTINGS frame
  std::string failure;    // what went wrong otherwise
  std::string version;    // negotiated ("TLSv1.2"), once the client's handshake completed
  std::string cipher;     // negotiated, likewise
};

// Speaks TLS as `offer` says over a fresh connection to the handshake's socket, trusting only
// field 6's certificate, then sends the HTTP/2 client preface.
TlsProbeResult ProbeTlsClient(const PluginHandshake& handshake, const TlsClientOffer& offer);

// ProbeTlsClient over TLS 1.3 only, presenting `client` if given.
bool Tls13ClientAccepted(const PluginHandshake& handshake, const TlsIdentity* client,
                         std::string& failure);

}  // namespace vantle::testsupport

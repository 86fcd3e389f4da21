// The provider driven as Terraform drives it: started with the handshake environment and a fresh
// P-521 client certificate (automatic mutual TLS), reached over its Unix socket, and called through
// tfplugin6.Provider with vantle_secrets blocks (of the data source or the ephemeral resource)
// encoded as Terraform encodes them. Used by the
// end-to-end tests and the demo. The calls may come from several threads at once; starting and
// shutting down belong to the owner.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/framework/value.h"
#include "tests/support/plugin_client.h"
#include "tests/support/test_pki.h"
#include "tfplugin6.grpc.pb.h"

namespace vantle::testsupport {

// A vantle_secrets block as a configuration holds it; unset optional arguments are null.
struct SecretsBlock {
  framework::Value project = framework::Value::String("web-app");
  framework::Value environment = framework::Value::String("prod");
  framework::Value folder = framework::Value::Null(framework::Type::String());
  framework::Value include_root = framework::Value::Null(framework::Type::Bool());

  // The block as an object of the data source's schema (values null, as in any configuration).
  framework::Value ToConfig() const;
};

// The object type of a vantle_secrets block.
framework::Type SecretsBlockType();

struct ReadResult {
  grpc::Status status;
  std::optional<framework::Value> state;  // decoded; absent when the answer carried none
  std::vector<tfplugin6::Diagnostic> diagnostics;
};

struct OpenResult {
  grpc::Status status;
  std::optional<framework::Value> result;  // decoded; absent when the answer carried none
  std::vector<tfplugin6::Diagnostic> diagnostics;
  // The answer as received, for what it must leave unset (renew_at, private, deferred).
  tfplugin6::OpenEphemeralResource::Response response;
};

class TerraformDriver {
 public:
  // Starts `binary` with Terraform's environment in `tmpdir` plus `extra`, as `options` say,
  // reads the handshake and connects. Null (with `error` set) when any of that fails.
  static std::unique_ptr<TerraformDriver> Launch(const std::string& tmpdir,
                                                 const std::map<std::string, std::string>& extra,
                                                 std::string& error,
                                                 const std::string& binary = ProviderBinary(),
                                                 const LaunchOptions& options = {});
  // Kills the process if Shutdown was not called.
  ~TerraformDriver() = default;

  tfplugin6::Provider::Stub& provider() { return *stub_; }
  // The mutual-TLS channel to the socket, for the plugin's other services (StreamStdio and such).
  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }
  PluginProcess& process() { return *process_; }
  const PluginHandshake& handshake() const { return handshake_; }
  // From just before the process was started to its handshake line being read, as Terraform's
  // plugin client waits for it.
  std::chrono::duration<double, std::milli> time_to_handshake() const { return time_to_handshake_; }

  // ConfigureProvider with the block {endpoint, token}; a nullopt attribute is left out (null).
  std::vector<tfplugin6::Diagnostic> Configure(const std::optional<std::string>& endpoint,
                                               const std::optional<std::string>& token);
  // ValidateDataResourceConfig of a vantle_secrets block.
  std::vector<tfplugin6::Diagnostic> Validate(const framework::Value& config);
  // ReadDataSource of a vantle_secrets block, cancelled by the client after `deadline`.
  ReadResult Read(const framework::Value& config,
                  std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // ValidateEphemeralResourceConfig of a vantle_secrets block.
  std::vector<tfplugin6::Diagnostic> ValidateEphemeral(const framework::Value& config);
  // OpenEphemeralResource of a vantle_secrets block, cancelled by the client after `deadline`.
  OpenResult Open(const framework::Value& config,
                  std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // RenewEphemeralResource and CloseEphemeralResource of the type `type_name`, as Terraform sends
  // them for an opened resource that left no private data.
  std::vector<tfplugin6::Diagnostic> Renew(const std::string& type_name = "vantle_secrets");
  std::vector<tfplugin6::Diagnostic> Close(const std::string& type_name = "vantle_secrets");
  // StopProvider; the error text it answers.
  std::string Stop();
  // Calls the controller's Shutdown and waits up to `limit` for the exit status (nullopt: still
  // running).
  std::optional<int> Shutdown(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  TerraformDriver() = default;

  TlsIdentity client_identity_;
  std::unique_ptr<PluginProcess> process_;
  PluginHandshake handshake_;
  std::chrono::duration<double, std::milli> time_to_handshake_{};
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<tfplugin6::Provider::Stub> stub_;
};

// "summary: detail" of each diagnostic, one per line, for failure messages.
std::string DescribeDiagnostics(const std::vector<tfplugin6::Diagnostic>& diagnostics);

}  // namespace vantle::testsupport

// The vantle provider: its type name, the schema of its configuration block, the configuration of
// the client that its types use, its one data source and its one ephemeral resource. One instance
// serves the process; apart from a thread-safe flag that says its version has been logged it holds
// no mutable state, so its operations may run on several threads at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/framework/model_types.h"
#include "internal/framework/provider.h"
#include "internal/httpclient/client.h"

namespace vantle::provider {

// The configured connection to the secrets server. Made only by a successful Configure and never
// changed afterwards, so any number of reads may share it.
struct vantleClient {
  std::string endpoint;      // base URL exactly as configured: not trimmed, not checked
  std::string token;         // service token exactly as configured
  httpclient::Client* http;  // the process-wide client; never null
  // The most bytes an answer's body may hold (VANTLE_MAX_RESPONSE_BYTES).
  size_t max_response_bytes = httpclient::BodyLimits{}.max_bytes;
};

// The variable that sets vantleClient::max_response_bytes.
inline constexpr const char* kMaxResponseBytesVariable = "VANTLE_MAX_RESPONSE_BYTES";

// The provider configuration block as read for one Configure call.
struct vantleProviderModel {
  types::String Endpoint;
  types::String Token;

  static constexpr auto kFields =
      framework::Fields(framework::Field("endpoint", &vantleProviderModel::Endpoint),
                        framework::Field("token", &vantleProviderModel::Token));
};

class vantleProvider : public framework::ProviderWithEphemeralResources {
 public:
  explicit vantleProvider(std::string version) : version_(std::move(version)) {}

  void Metadata(const framework::CallContext& ctx, const framework::ProviderMetadataRequest& req,
                framework::ProviderMetadataResponse* resp) override;
  void Schema(const framework::CallContext& ctx, const framework::ProviderSchemaRequest& req,
              framework::ProviderSchemaResponse* resp) override;
  // Also logs the provider's version at INFO, the first time a configuration succeeds.
  void Configure(const framework::CallContext& ctx, const framework::ConfigureProviderRequest& req,
                 framework::ConfigureProviderResponse* resp) override;
  std::vector<framework::DataSourceFactory> DataSources(const framework::CallContext& ctx) override;
  std::vector<framework::ResourceFactory> Resources(const framework::CallContext& ctx) override;
  std::vector<framework::EphemeralResourceFactory> EphemeralResources(
      const framework::CallContext& ctx) override;

 private:
  const std::string version_;  // the build version: "dev" unless the build sets another
  std::once_flag version_logged_;
};

// The provider factory for the build version `version`: each call makes a new vantleProvider.
std::function<std::unique_ptr<framework::Provider>()> New(std::string version);

}  // namespace vantle::provider

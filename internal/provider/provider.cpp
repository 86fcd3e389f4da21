/*
 * Describes the provider to the framework and turns its configuration block into the client that
 * reads secrets. Configure reads the block, fills gaps from the environment and publishes one
 * immutable client for data sources and ephemeral resources alike. The factories listed here
 * create the types that use that client. New supplies the build version, which Metadata reports
 * and Configure logs.
 */
#include "internal/provider/provider.h"

#include "internal/posix/environment.h"
#include "internal/provider/secrets_data_source.h"
#include "internal/provider/secrets_ephemeral_resource.h"

namespace vantle::provider {
namespace {

// The configured text when it is set and non-empty, else the environment variable's value.
std::string Resolve(const types::String& configured, const char* variable) {
  // An empty string counts as not configured: `token = ""` with VANTLE_TOKEN set to "abc" gives
  // "abc". If the variable is unset too, the result is empty, which Configure reports as missing.
  if (!configured.IsNull() && !configured.ValueString().empty()) return configured.ValueString();
  return posix::ProcessGetenv(variable);
}

}  // namespace

void vantleProvider::Metadata(const framework::CallContext&,
                              const framework::ProviderMetadataRequest&,
                              framework::ProviderMetadataResponse* resp) {
  resp->type_name = "vantle";
  resp->version = version_;
}

void vantleProvider::Schema(const framework::CallContext&, const framework::ProviderSchemaRequest&,
                            framework::ProviderSchemaResponse* resp) {
  resp->schema = framework::Schema{
      .markdown_description = "Read secrets from a self-hosted vantle server.",
      .attributes =
          {
              {"endpoint",
               {.type = framework::Type::String(),
                .optional = true,
                .markdown_description =
                    "Base URL of the vantle server. Falls back to the VANTLE_ENDPOINT env var."}},
              {"token",
               {.type = framework::Type::String(),
                .optional = true,
                .sensitive = true,
                .markdown_description =
                    "vantle service token. Falls back to the VANTLE_TOKEN env var."}},
          },
  };
}

void vantleProvider::Configure(const framework::CallContext& ctx,
                               const framework::ConfigureProviderRequest& req,
                               framework::ConfigureProviderResponse* resp) {
  vantleProviderModel config;
  resp->diagnostics.Append(req.config.Get(&config));
  // A block that could not be read stops here, before its fields are used and misleading "missing"
  // errors are added.
  if (resp->diagnostics.HasError()) return;

  std::string endpoint = Resolve(config.Endpoint, "VANTLE_ENDPOINT");
  std::string token = Resolve(config.Token, "VANTLE_TOKEN");
  // Both values are checked before returning, so a configuration lacking both gets both errors in
  // one run.
  if (endpoint.empty()) {
    resp->diagnostics.AddError(
        "Missing endpoint", "Set provider `endpoint` or the VANTLE_ENDPOINT environment variable.");
  }
  if (token.empty()) {
    resp->diagnostics.AddError("Missing token",
                               "Set provider `token` or the VANTLE_TOKEN environment variable.");
  }
  if (resp->diagnostics.HasError()) return;

  // Reached only when endpoint and token are both non-empty; a failed Configure hands on no
  // client. The shared pointer lets concurrent reads use one const client.
  resp->data_source_data = framework::ProviderData(std::make_shared<const vantleClient>(
      vantleClient{std::move(endpoint), std::move(token), &httpclient::Client::Default()}));
  resp->ephemeral_resource_data = resp->data_source_data;
  // Once however often the process is configured: one line per process says which build answered.
  std::call_once(version_logged_, [&] {
    ctx.log.Log(logging::Level::kInfo, "Configured vantle provider", {{"version", version_}});
  });
}

std::vector<framework::DataSourceFactory> vantleProvider::DataSources(
    const framework::CallContext&) {
  return {NewSecretsDataSource};
}

std::vector<framework::ResourceFactory> vantleProvider::Resources(const framework::CallContext&) {
  return {};
}

std::vector<framework::EphemeralResourceFactory> vantleProvider::EphemeralResources(
    const framework::CallContext&) {
  return {NewSecretsEphemeralResource};
}

// The factory keeps its own version string and copies it into each provider, so it can be called
// repeatedly.
std::function<std::unique_ptr<framework::Provider>()> New(std::string version) {
  return [version = std::move(version)] { return std::make_unique<vantleProvider>(version); };
}

}  // namespace vantle::provider

/*
 * Fits the shared vantle_secrets exchange to the calls of a data source. Configure keeps the
 * client found in the provider data, and Read passes it with the block's configuration to
 * ResolveBlock, which writes the state or appends errors. Configure must have stored a client
 * before Read can send a request.
 */
#include "internal/provider/secrets_data_source.h"

#include <utility>

#include "internal/provider/configured_client.h"
#include "internal/provider/resolve_secrets.h"

namespace vantle::provider {

void secretsDataSource::Metadata(const framework::CallContext&,
                                 const framework::DataSourceMetadataRequest& req,
                                 framework::DataSourceMetadataResponse* resp) {
  resp->type_name = req.provider_type_name + "_secrets";
}

void secretsDataSource::Schema(const framework::CallContext&,
                               const framework::DataSourceSchemaRequest&,
                               framework::DataSourceSchemaResponse* resp) {
  resp->schema =
      SecretsSchema("Resolves the secrets for a vantle project/environment/folder into a map.");
}

void secretsDataSource::Configure(const framework::CallContext&,
                                  const framework::DataSourceConfigureRequest& req,
                                  framework::DataSourceConfigureResponse* resp) {
  // Null means no provider data yet or data of another kind; only the latter adds an error, and
  // client_ stays as it was in both cases.
  if (auto configured = ConfiguredClient(req.provider_data, &resp->diagnostics)) {
    client_ = std::move(configured);
  }
}

void secretsDataSource::Read(const framework::CallContext& ctx,
                             const framework::DataSourceReadRequest& req,
                             framework::DataSourceReadResponse* resp) {
  // The pointer may be null, which ResolveSecrets reports as an error. Otherwise client_ keeps the
  // client alive for the whole call.
  ResolveBlock(ctx, client_.get(), req.config, &resp->diagnostics, &resp->state);
}

std::unique_ptr<framework::DataSource> NewSecretsDataSource() {
  return std::make_unique<secretsDataSource>();
}

}  // namespace vantle::provider

/*
 * Fits the shared vantle_secrets exchange to the calls of an ephemeral resource. Configure keeps
 * the client found in the provider data, and Open passes it to ResolveBlock, which reads the
 * block, asks the server and writes the result.
 */
#include "internal/provider/secrets_ephemeral_resource.h"

#include <utility>

#include "internal/provider/configured_client.h"
#include "internal/provider/resolve_secrets.h"

namespace vantle::provider {

void secretsEphemeralResource::Metadata(const framework::CallContext&,
                                        const framework::EphemeralResourceMetadataRequest& req,
                                        framework::EphemeralResourceMetadataResponse* resp) {
  resp->type_name = req.provider_type_name + "_secrets";
}

void secretsEphemeralResource::Schema(const framework::CallContext&,
                                      const framework::EphemeralResourceSchemaRequest&,
                                      framework::EphemeralResourceSchemaResponse* resp) {
  // The attributes come from the same SecretsSchema as the data source's, so a change there
  // reaches both types; only the description differs.
  resp->schema = SecretsSchema(
      "Resolves the secrets for a vantle project/environment/folder into a map that is never "
      "stored: Terraform asks for it each time it needs it and writes it to no plan or state.");
}

void secretsEphemeralResource::Configure(const framework::CallContext&,
                                         const framework::EphemeralResourceConfigureRequest& req,
                                         framework::EphemeralResourceConfigureResponse* resp) {
  // Missing provider data is no error at this stage: client_ stays null, and the failure surfaces
  // only if Open is called.
  if (auto configured = ConfiguredClient(req.provider_data, &resp->diagnostics)) {
    client_ = std::move(configured);
  }
}

void secretsEphemeralResource::Open(const framework::CallContext& ctx,
                                    const framework::EphemeralResourceOpenRequest& req,
                                    framework::EphemeralResourceOpenResponse* resp) {
  // Each Open makes its own request, with nothing cached between calls. On failure the result
  // keeps what it held and the diagnostics say why.
  ResolveBlock(ctx, client_.get(), req.config, &resp->diagnostics, &resp->result);
}

std::unique_ptr<framework::EphemeralResource> NewSecretsEphemeralResource() {
  return std::make_unique<secretsEphemeralResource>();
}

}  // namespace vantle::provider

// The vantle_secrets ephemeral resource: the data source's arguments and result, resolved by the
// same exchange with the server, but Terraform asks for it whenever it needs it and writes it to
// no plan or state. Nothing is held open, so there is nothing to renew or close. The framework
// makes a fresh instance for every call, so an instance is used by one thread at a time.
#pragma once

#include <memory>

#include "internal/framework/ephemeral_resource.h"
#include "internal/provider/provider.h"
#include "internal/provider/secrets_block.h"

namespace vantle::provider {

class secretsEphemeralResource : public framework::EphemeralResourceWithConfigure {
 public:
  void Metadata(const framework::CallContext& ctx,
                const framework::EphemeralResourceMetadataRequest& req,
                framework::EphemeralResourceMetadataResponse* resp) override;
  void Schema(const framework::CallContext& ctx,
              const framework::EphemeralResourceSchemaRequest& req,
              framework::EphemeralResourceSchemaResponse* resp) override;
  void Configure(const framework::CallContext& ctx,
                 const framework::EphemeralResourceConfigureRequest& req,
                 framework::EphemeralResourceConfigureResponse* resp) override;
  void Open(const framework::CallContext& ctx, const framework::EphemeralResourceOpenRequest& req,
            framework::EphemeralResourceOpenResponse* resp) override;

 private:
  // Shared with the framework and every other instance; absent until Configure stores one.
  std::shared_ptr<const vantleClient> client_;
};

// Makes an ephemeral resource with no client.
std::unique_ptr<framework::EphemeralResource> NewSecretsEphemeralResource();

}  // namespace vantle::provider

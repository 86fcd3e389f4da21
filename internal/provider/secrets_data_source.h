// The vantle_secrets data source: resolves one project, environment and optional folder into the
// sensitive map `values` with one request to the server's resolve endpoint, and Terraform keeps
// the result in its state. The framework makes a fresh instance for every call, so an instance is
// used by one thread at a time.
#pragma once

#include <memory>

#include "internal/framework/data_source.h"
#include "internal/provider/provider.h"
#include "internal/provider/secrets_block.h"

namespace vantle::provider {

class secretsDataSource : public framework::DataSourceWithConfigure {
 public:
  void Metadata(const framework::CallContext& ctx, const framework::DataSourceMetadataRequest& req,
                framework::DataSourceMetadataResponse* resp) override;
  void Schema(const framework::CallContext& ctx, const framework::DataSourceSchemaRequest& req,
              framework::DataSourceSchemaResponse* resp) override;
  void Configure(const framework::CallContext& ctx,
                 const framework::DataSourceConfigureRequest& req,
                 framework::DataSourceConfigureResponse* resp) override;
  void Read(const framework::CallContext& ctx, const framework::DataSourceReadRequest& req,
            framework::DataSourceReadResponse* resp) override;

 private:
  // Shared with the framework and every other instance; absent until Configure stores one.
  std::shared_ptr<const vantleClient> client_;
};

// Makes a data source with no client.
std::unique_ptr<framework::DataSource> NewSecretsDataSource();

}  // namespace vantle::provider

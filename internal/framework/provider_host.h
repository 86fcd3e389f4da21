// ProviderHost: where the protocol layer's calls reach the provider. It owns the one provider, asks
// it once for its type name, schemas, data sources and ephemeral resources, holds the data its
// Configure hands on, and serves the protocol's provider, data source and ephemeral resource calls
// on decoded values. Thread-safe: any number of calls may run at once; the held data is replaced
// whole, so a reader sees the old or the new.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/framework/call_context.h"
#include "internal/framework/data_source.h"
#include "internal/framework/diagnostics.h"
#include "internal/framework/ephemeral_resource.h"
#include "internal/framework/provider.h"
#include "internal/framework/provider_data.h"
#include "internal/framework/schema.h"
#include "internal/framework/value.h"

namespace vantle::framework {

// What the provider's plugin supports beyond the basic protocol (the protocol's own name for it
// is server capabilities); reported on GetMetadata and GetProviderSchema.
struct ServerCapabilities {
  bool get_provider_schema_optional = true;
  bool move_resource_state = true;
  bool plan_destroy = true;
};

struct GetMetadataResponse {
  ServerCapabilities server_capabilities{};
  // In ascending byte order.
  std::vector<std::string> data_source_type_names{};
  // In ascending byte order.
  std::vector<std::string> ephemeral_resource_type_names{};
  Diagnostics diagnostics{};
};

struct GetProviderSchemaResponse {
  ServerCapabilities server_capabilities{};
  std::shared_ptr<const Schema> provider{};
  // By type name, in ascending byte order.
  std::vector<std::pair<std::string, std::shared_ptr<const Schema>>> data_sources{};
  // By type name, in ascending byte order.
  std::vector<std::pair<std::string, std::shared_ptr<const Schema>>> ephemeral_resources{};
  Diagnostics diagnostics{};
};

// The schema to decode a block's configuration with, or the diagnostics saying why there is none.
struct SchemaLookup {
  std::shared_ptr<const Schema> schema{};  // null when diagnostics hold an error
  Diagnostics diagnostics{};
};

struct ValidateProviderConfigRequest {
  // Absent when the call carried no configuration.
  std::optional<Value> config{};
};

struct ValidateProviderConfigResponse {
  Diagnostics diagnostics{};
};

struct ValidateDataResourceConfigRequest {
  std::string type_name{};
  // Absent when the call carried no configuration.
  std::optional<Value> config{};
};

struct ValidateDataResourceConfigResponse {
  Diagnostics diagnostics{};
};

struct ReadDataSourceRequest {
  std::string type_name{};
  // Absent when the call carried no configuration; the block is then read as null.
  std::optional<Value> config{};
  ClientCapabilities client_capabilities{};
};

struct ReadDataSourceResponse {
  // Absent when the data source could not be made or configured.
  std::optional<Value> state{};
  Diagnostics diagnostics{};
};

// An ephemeral resource's block is validated, and opened, from what a data source's is.
using ValidateEphemeralResourceConfigRequest = ValidateDataResourceConfigRequest;
using ValidateEphemeralResourceConfigResponse = ValidateDataResourceConfigResponse;
using OpenEphemeralResourceRequest = ReadDataSourceRequest;

struct OpenEphemeralResourceResponse {
  // Absent when the ephemeral resource could not be made or configured.
  std::optional<Value> result{};
  Diagnostics diagnostics{};
};

// Renew names the type of an opened ephemeral resource; the private data Open left, which it also
// carries, is always none here.
struct RenewEphemeralResourceRequest {
  std::string type_name{};
};

// Never a renewal time or private data: nothing is held open.
struct RenewEphemeralResourceResponse {
  Diagnostics diagnostics{};
};

// Closing names the type in the same way, and is answered alike.
using CloseEphemeralResourceRequest = RenewEphemeralResourceRequest;
using CloseEphemeralResourceResponse = RenewEphemeralResourceResponse;

class ProviderHost {
 public:
  // REQUIRES: provider is not null.
  explicit ProviderHost(std::unique_ptr<Provider> provider);
  ~ProviderHost();
  ProviderHost(const ProviderHost&) = delete;
  ProviderHost& operator=(const ProviderHost&) = delete;

  void GetMetadata(const CallContext& ctx, GetMetadataResponse* resp);
  void GetProviderSchema(const CallContext& ctx, GetProviderSchemaResponse* resp);

  // The provider configuration's schema, to decode a configuration with.
  SchemaLookup ProviderSchema(const CallContext& ctx);
  // The named data source's schema; "Data Source Type Not Found" when the provider has none.
  SchemaLookup DataSourceSchema(const CallContext& ctx, std::string_view type_name);
  // The named ephemeral resource's schema; "Ephemeral Resource Type Not Found" when the provider
  // has none.
  SchemaLookup EphemeralResourceSchema(const CallContext& ctx, std::string_view type_name);

  // Checks the configuration against the provider schema; the provider adds no check of its own.
  void ValidateProviderConfig(const CallContext& ctx, const ValidateProviderConfigRequest& req,
                              ValidateProviderConfigResponse* resp);
  // Runs the provider's Configure and holds what it hands on for data sources and ephemeral
  // resources: its data on success, nothing after an error.
  void ConfigureProvider(const CallContext& ctx, const ConfigureProviderRequest& req,
                         ConfigureProviderResponse* resp);
  // A fresh data source, configured with the held data, then the schema checks.
  void ValidateDataResourceConfig(const CallContext& ctx,
                                  const ValidateDataResourceConfigRequest& req,
                                  ValidateDataResourceConfigResponse* resp);
  // A fresh data source, configured with the held data, reads with its state preset to the
  // configuration; the state is answered even when Read reports errors.
  void ReadDataSource(const CallContext& ctx, const ReadDataSourceRequest& req,
                      ReadDataSourceResponse* resp);
  // A fresh ephemeral resource, configured with the held data, then the schema checks.
  void ValidateEphemeralResourceConfig(const CallContext& ctx,
                                       const ValidateEphemeralResourceConfigRequest& req,
                                       ValidateEphemeralResourceConfigResponse* resp);
  // A fresh ephemeral resource, configured with the held data, opens with its result preset to
  // the configuration; the result is answered even when Open reports errors. A configuration not
  // yet wholly known is not opened: the answer is the configuration with every computed
  // attribute it leaves null unknown, the value Terraform itself stands in with then.
  void OpenEphemeralResource(const CallContext& ctx, const OpenEphemeralResourceRequest& req,
                             OpenEphemeralResourceResponse* resp);
  // Nothing is held open, so these only check that the provider has the type.
  void RenewEphemeralResource(const CallContext& ctx, const RenewEphemeralResourceRequest& req,
                              RenewEphemeralResourceResponse* resp);
  void CloseEphemeralResource(const CallContext& ctx, const CloseEphemeralResourceRequest& req,
                              CloseEphemeralResourceResponse* resp);

 private:
  struct Catalog;
  // What the last Configure handed on, for each kind of type.
  struct HeldData {
    ProviderData data_sources;
    ProviderData ephemeral_resources;
  };

  // The provider's constant answers, asked on first use.
  const Catalog& GetCatalog(const CallContext& ctx);
  static std::unique_ptr<const Catalog> BuildCatalog(const CallContext& ctx, Provider& provider);
  HeldData Held() const;

  std::unique_ptr<Provider> provider_;
  std::once_flag catalog_once_;
  std::unique_ptr<const Catalog> catalog_;
  mutable std::mutex held_mu_;
  HeldData held_;  // guarded by held_mu_
};

}  // namespace vantle::framework

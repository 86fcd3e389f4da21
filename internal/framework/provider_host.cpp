#include "internal/framework/provider_host.h"

#include "internal/framework/declared_types.h"
#include "internal/framework/host_diagnostics.h"

namespace vantle::framework {

using DataSources = DeclaredTypes<DataSource, DataSourceWithConfigure>;
using EphemeralResources = DeclaredTypes<EphemeralResource, EphemeralResourceWithConfigure>;

// Everything the provider declares about itself. Built once, then only read.
struct ProviderHost::Catalog {
  std::shared_ptr<const Schema> provider_schema;
  Diagnostics provider_diagnostics;
  DataSources data_sources{{"Data Source", "A", "data source", DataSourceTypeNotFound}};
  EphemeralResources ephemeral_resources{
      {"Ephemeral Resource", "An", "ephemeral resource", EphemeralResourceTypeNotFound}};
};

namespace {

// Appends `from` to `to` when it holds an error; true when it did.
bool AppendErrors(const Diagnostics& from, Diagnostics* to) {
  if (!from.HasError()) return false;
  to->Append(from);
  return true;
}

// The named type's schema, or the reason there is none.
template <class Types>
SchemaLookup LookUpSchema(const Types& types, std::string_view type_name) {
  SchemaLookup lookup;
  if (const auto* entry = types.Find(type_name, &lookup.diagnostics)) lookup.schema = entry->schema;
  return lookup;
}

// The type names of `types`, in their ascending order.
template <class Types>
std::vector<std::string> TypeNames(const Types& types) {
  std::vector<std::string> names;
  for (const auto& entry : types.entries()) names.push_back(entry.type_name);
  return names;
}

// The schemas of `types` by type name, in ascending order.
template <class Types>
std::vector<std::pair<std::string, std::shared_ptr<const Schema>>> TypeSchemas(const Types& types) {
  std::vector<std::pair<std::string, std::shared_ptr<const Schema>>> schemas;
  for (const auto& entry : types.entries()) schemas.emplace_back(entry.type_name, entry.schema);
  return schemas;
}

// What stands for an ephemeral resource that cannot be opened yet: the configuration, with the
// computed attributes it leaves null unknown.
Value UnopenedResult(const Schema& schema, const Value& config) {
  if (!config.IsKnown()) return config;
  std::vector<Value> attributes = config.attributes();
  const Type::AttributeTypes& types = config.type().attributes();
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const Attribute& attribute = schema.attributes.at(types[i].first);
    if (attribute.computed && attributes[i].IsNull())
      attributes[i] = Value::Unknown(types[i].second);
  }
  return Value::Object(config.type(), std::move(attributes));
}

}  // namespace

ProviderHost::ProviderHost(std::unique_ptr<Provider> provider) : provider_(std::move(provider)) {}

ProviderHost::~ProviderHost() = default;

const ProviderHost::Catalog& ProviderHost::GetCatalog(const CallContext& ctx) {
  std::call_once(catalog_once_, [&] { catalog_ = BuildCatalog(ctx, *provider_); });
  return *catalog_;
}

std::unique_ptr<const ProviderHost::Catalog> ProviderHost::BuildCatalog(const CallContext& ctx,
                                                                        Provider& provider) {
  auto catalog = std::make_unique<Catalog>();
  ProviderMetadataResponse metadata;
  provider.Metadata(ctx, {}, &metadata);
  ProviderSchemaResponse schema;
  provider.Schema(ctx, {}, &schema);
  catalog->provider_diagnostics.Append(schema.diagnostics);
  catalog->provider_schema = std::make_shared<const Schema>(std::move(schema.schema));
  if (!provider.Resources(ctx).empty()) {
    catalog->provider_diagnostics.AddError(
        "Resources Not Supported",
        "The provider lists resources, which this provider framework does not serve. " +
            std::string(kProviderBug));
  }
  for (DataSourceFactory& factory : provider.DataSources(ctx)) {
    catalog->data_sources.Add(ctx, metadata.type_name, std::move(factory));
  }
  if (auto* with_ephemeral = dynamic_cast<ProviderWithEphemeralResources*>(&provider)) {
    for (EphemeralResourceFactory& factory : with_ephemeral->EphemeralResources(ctx)) {
      catalog->ephemeral_resources.Add(ctx, metadata.type_name, std::move(factory));
    }
  }
  return catalog;
}

void ProviderHost::GetMetadata(const CallContext& ctx, GetMetadataResponse* resp) {
  const Catalog& catalog = GetCatalog(ctx);
  resp->diagnostics.Append(catalog.data_sources.diagnostics());
  resp->diagnostics.Append(catalog.ephemeral_resources.diagnostics());
  resp->data_source_type_names = TypeNames(catalog.data_sources);
  resp->ephemeral_resource_type_names = TypeNames(catalog.ephemeral_resources);
}

void ProviderHost::GetProviderSchema(const CallContext& ctx, GetProviderSchemaResponse* resp) {
  const Catalog& catalog = GetCatalog(ctx);
  resp->diagnostics.Append(catalog.provider_diagnostics);
  resp->diagnostics.Append(catalog.data_sources.diagnostics());
  resp->diagnostics.Append(catalog.ephemeral_resources.diagnostics());
  resp->provider = catalog.provider_schema;
  resp->data_sources = TypeSchemas(catalog.data_sources);
  resp->ephemeral_resources = TypeSchemas(catalog.ephemeral_resources);
}

SchemaLookup ProviderHost::ProviderSchema(const CallContext& ctx) {
  const Catalog& catalog = GetCatalog(ctx);
  SchemaLookup lookup;
  if (!AppendErrors(catalog.provider_diagnostics, &lookup.diagnostics))
    lookup.schema = catalog.provider_schema;
  return lookup;
}

SchemaLookup ProviderHost::DataSourceSchema(const CallContext& ctx, std::string_view type_name) {
  return LookUpSchema(GetCatalog(ctx).data_sources, type_name);
}

SchemaLookup ProviderHost::EphemeralResourceSchema(const CallContext& ctx,
                                                   std::string_view type_name) {
  return LookUpSchema(GetCatalog(ctx).ephemeral_resources, type_name);
}

void ProviderHost::ValidateProviderConfig(const CallContext& ctx,
                                          const ValidateProviderConfigRequest& req,
                                          ValidateProviderConfigResponse* resp) {
  SchemaLookup lookup = ProviderSchema(ctx);
  resp->diagnostics.Append(lookup.diagnostics);
  if (resp->diagnostics.HasError() || !req.config) return;
  resp->diagnostics.Append(ValidateConfig(*lookup.schema, *req.config));
}

void ProviderHost::ConfigureProvider(const CallContext& ctx, const ConfigureProviderRequest& req,
                                     ConfigureProviderResponse* resp) {
  provider_->Configure(ctx, req, resp);
  // A failed configure leaves data sources and ephemeral resources with nothing, whatever it
  // handed on.
  HeldData kept;
  if (!resp->diagnostics.HasError()) {
    kept = HeldData{resp->data_source_data, resp->ephemeral_resource_data};
  }
  std::lock_guard lock(held_mu_);
  held_ = std::move(kept);
}

ProviderHost::HeldData ProviderHost::Held() const {
  std::lock_guard lock(held_mu_);
  return held_;
}

void ProviderHost::ValidateDataResourceConfig(const CallContext& ctx,
                                              const ValidateDataResourceConfigRequest& req,
                                              ValidateDataResourceConfigResponse* resp) {
  GetCatalog(ctx).data_sources.Validate(ctx, req.type_name, req.config, Held().data_sources,
                                        &resp->diagnostics);
}

void ProviderHost::ReadDataSource(const CallContext& ctx, const ReadDataSourceRequest& req,
                                  ReadDataSourceResponse* resp) {
  const auto* entry = GetCatalog(ctx).data_sources.Find(req.type_name, &resp->diagnostics);
  if (entry == nullptr) return;
  std::unique_ptr<DataSource> data_source =
      DataSources::NewConfigured(ctx, *entry, Held().data_sources, &resp->diagnostics);
  if (resp->diagnostics.HasError()) return;

  Value config = req.config ? *req.config : Value::Null(entry->schema->ObjectType());
  DataSourceReadRequest read_req{Config{config}, req.client_capabilities};
  DataSourceReadResponse read_resp{State{std::move(config), entry->schema}, {}};
  data_source->Read(ctx, read_req, &read_resp);
  resp->diagnostics.Append(read_resp.diagnostics);
  resp->state = std::move(read_resp.state.raw);
}

void ProviderHost::ValidateEphemeralResourceConfig(
    const CallContext& ctx, const ValidateEphemeralResourceConfigRequest& req,
    ValidateEphemeralResourceConfigResponse* resp) {
  GetCatalog(ctx).ephemeral_resources.Validate(ctx, req.type_name, req.config,
                                               Held().ephemeral_resources, &resp->diagnostics);
}

void ProviderHost::OpenEphemeralResource(const CallContext& ctx,
                                         const OpenEphemeralResourceRequest& req,
                                         OpenEphemeralResourceResponse* resp) {
  const auto* entry = GetCatalog(ctx).ephemeral_resources.Find(req.type_name, &resp->diagnostics);
  if (entry == nullptr) return;
  std::unique_ptr<EphemeralResource> resource = EphemeralResources::NewConfigured(
      ctx, *entry, Held().ephemeral_resources, &resp->diagnostics);
  if (resp->diagnostics.HasError()) return;

  Value config = req.config ? *req.config : Value::Null(entry->schema->ObjectType());
  if (!config.IsWhollyKnown()) {
    resp->result = UnopenedResult(*entry->schema, config);
    return;
  }
  EphemeralResourceOpenRequest open_req{Config{config}, req.client_capabilities};
  EphemeralResourceOpenResponse open_resp{State{std::move(config), entry->schema}, {}};
  resource->Open(ctx, open_req, &open_resp);
  resp->diagnostics.Append(open_resp.diagnostics);
  resp->result = std::move(open_resp.result.raw);
}

void ProviderHost::RenewEphemeralResource(const CallContext& ctx,
                                          const RenewEphemeralResourceRequest& req,
                                          RenewEphemeralResourceResponse* resp) {
  GetCatalog(ctx).ephemeral_resources.Find(req.type_name, &resp->diagnostics);
}

void ProviderHost::CloseEphemeralResource(const CallContext& ctx,
                                          const CloseEphemeralResourceRequest& req,
                                          CloseEphemeralResourceResponse* resp) {
  GetCatalog(ctx).ephemeral_resources.Find(req.type_name, &resp->diagnostics);
}

}  // namespace vantle::framework

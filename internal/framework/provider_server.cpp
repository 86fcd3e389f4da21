#include "internal/framework/provider_server.h"

#include <algorithm>

#include "internal/framework/schema_validation.h"
#include "internal/framework/server_diagnostics.h"

namespace vantle::framework {

struct ProviderServer::DataSourceEntry {
  std::string type_name;
  DataSourceFactory factory;
  std::shared_ptr<const Schema> schema;
};

// Everything the provider declares about itself. Built once, then only read.
struct ProviderServer::Catalog {
  std::shared_ptr<const Schema> provider_schema;
  Diagnostics provider_diagnostics;
  std::vector<DataSourceEntry> data_sources;  // by type name, ascending
  Diagnostics data_source_diagnostics;
};

namespace {

const char kProviderBug[] =
    "This is always an issue with the provider and should be reported to the provider developers.";

// Appends `from` to `to` when it holds an error; true when it did.
bool AppendErrors(const Diagnostics& from, Diagnostics* to) {
  // A list with warnings alone is skipped whole; once there is an error, its warnings are passed
  // on too.
  if (!from.HasError()) return false;
  to->Append(from);
  return true;
}

}  // namespace

ProviderServer::ProviderServer(std::unique_ptr<Provider> provider)
    : provider_(std::move(provider)) {}

// Defined here because unique_ptr needs the complete Catalog to delete it, and the header only
// declares that type.
ProviderServer::~ProviderServer() = default;

const ProviderServer::Catalog& ProviderServer::GetCatalog(const CallContext& ctx) {
  // Concurrent first callers wait until one of them has built the catalog with its own ctx. If
  // building throws, the flag stays unset and the next call tries again.
  std::call_once(catalog_once_, [&] { catalog_ = BuildCatalog(ctx, *provider_); });
  return *catalog_;
}

std::unique_ptr<const ProviderServer::Catalog> ProviderServer::BuildCatalog(const CallContext& ctx,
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
        std::string(
            "The provider lists resources, which this provider framework does not serve. ") +
            kProviderBug);
  }
  for (DataSourceFactory& factory : provider.DataSources(ctx)) {
    AddDataSource(ctx, metadata.type_name, std::move(factory), catalog.get());
  }
  std::sort(
      catalog->data_sources.begin(), catalog->data_sources.end(),
      [](const DataSourceEntry& a, const DataSourceEntry& b) { return a.type_name < b.type_name; });
  return catalog;
}

void ProviderServer::AddDataSource(const CallContext& ctx, const std::string& provider_type_name,
                                   DataSourceFactory factory, Catalog* catalog) {
  std::unique_ptr<DataSource> data_source = factory();
  DataSourceMetadataResponse metadata;
  data_source->Metadata(ctx, {provider_type_name}, &metadata);
  if (metadata.type_name.empty()) {
    catalog->data_source_diagnostics.AddError(
        "Data Source Type Name Missing",
        std::string("A data source returned an empty string from the Metadata method. ") +
            kProviderBug);
    return;
  }
  auto same_name = [&](const DataSourceEntry& entry) {
    return entry.type_name == metadata.type_name;
  };
  if (std::any_of(catalog->data_sources.begin(), catalog->data_sources.end(), same_name)) {
    catalog->data_source_diagnostics.AddError(
        "Duplicate Data Source Type Defined",
        "The " + metadata.type_name +
            " data source type name was returned for multiple data sources. Data source type names "
            "must be unique. " +
            kProviderBug);
    return;
  }
  DataSourceSchemaResponse schema;
  data_source->Schema(ctx, {}, &schema);
  catalog->data_source_diagnostics.Append(schema.diagnostics);
  catalog->data_sources.push_back({std::move(metadata.type_name), std::move(factory),
                                   std::make_shared<const Schema>(std::move(schema.schema))});
}

void ProviderServer::GetMetadata(const CallContext& ctx, GetMetadataResponse* resp) {
  const Catalog& catalog = GetCatalog(ctx);
  resp->diagnostics.Append(catalog.data_source_diagnostics);
  for (const DataSourceEntry& entry : catalog.data_sources)
    resp->data_source_type_names.push_back(entry.type_name);
}

void ProviderServer::GetProviderSchema(const CallContext& ctx, GetProviderSchemaResponse* resp) {
  const Catalog& catalog = GetCatalog(ctx);
  resp->diagnostics.Append(catalog.provider_diagnostics);
  resp->diagnostics.Append(catalog.data_source_diagnostics);
  resp->provider = catalog.provider_schema;
  for (const DataSourceEntry& entry : catalog.data_sources)
    resp->data_sources.emplace_back(entry.type_name, entry.schema);
}

SchemaLookup ProviderServer::ProviderSchema(const CallContext& ctx) {
  const Catalog& catalog = GetCatalog(ctx);
  SchemaLookup lookup;
  // Provider warnings are not repeated here, as AppendErrors passes nothing on without an error.
  if (!AppendErrors(catalog.provider_diagnostics, &lookup.diagnostics))
    lookup.schema = catalog.provider_schema;
  return lookup;
}

SchemaLookup ProviderServer::DataSourceSchema(const CallContext& ctx, std::string_view type_name) {
  SchemaLookup lookup;
  if (const DataSourceEntry* entry = FindDataSource(ctx, type_name, &lookup.diagnostics))
    lookup.schema = entry->schema;
  return lookup;
}

const ProviderServer::DataSourceEntry* ProviderServer::FindDataSource(const CallContext& ctx,
                                                                      std::string_view type_name,
                                                                      Diagnostics* diagnostics) {
  const Catalog& catalog = GetCatalog(ctx);
  if (AppendErrors(catalog.data_source_diagnostics, diagnostics)) return nullptr;
  auto it = std::lower_bound(
      catalog.data_sources.begin(), catalog.data_sources.end(), type_name,
      [](const DataSourceEntry& entry, std::string_view name) { return entry.type_name < name; });
  if (it == catalog.data_sources.end() || it->type_name != type_name) {
    diagnostics->Append(DataSourceTypeNotFound(type_name));
    return nullptr;
  }
  return &*it;
}

void ProviderServer::ValidateProviderConfig(const CallContext& ctx,
                                            const ValidateProviderConfigRequest& req,
                                            ValidateProviderConfigResponse* resp) {
  SchemaLookup lookup = ProviderSchema(ctx);
  resp->diagnostics.Append(lookup.diagnostics);
  // Must precede the dereference below, since a failed lookup leaves the schema null. A call
  // without configuration ends here with nothing to check.
  if (resp->diagnostics.HasError() || !req.config) return;
  resp->diagnostics.Append(ValidateConfig(*lookup.schema, *req.config));
}

void ProviderServer::ConfigureProvider(const CallContext& ctx, const ConfigureProviderRequest& req,
                                       ConfigureProviderResponse* resp) {
  provider_->Configure(ctx, req, resp);
  // A failed configure leaves data sources with nothing, whatever it handed on.
  ProviderData kept = resp->diagnostics.HasError() ? ProviderData() : resp->data_source_data;
  std::lock_guard lock(data_mu_);
  data_source_data_ = std::move(kept);
}

ProviderData ProviderServer::HeldDataSourceData() const {
  std::lock_guard lock(data_mu_);
  return data_source_data_;
}

std::unique_ptr<DataSource> ProviderServer::NewConfiguredDataSource(const CallContext& ctx,
                                                                    const DataSourceEntry& entry,
                                                                    Diagnostics* diagnostics) {
  std::unique_ptr<DataSource> data_source = entry.factory();
  if (auto* configurable = dynamic_cast<DataSourceWithConfigure*>(data_source.get())) {
    DataSourceConfigureResponse configured;
    configurable->Configure(ctx, DataSourceConfigureRequest{HeldDataSourceData()}, &configured);
    diagnostics->Append(configured.diagnostics);
  }
  return data_source;
}

void ProviderServer::ValidateDataResourceConfig(const CallContext& ctx,
                                                const ValidateDataResourceConfigRequest& req,
                                                ValidateDataResourceConfigResponse* resp) {
  const DataSourceEntry* entry = FindDataSource(ctx, req.type_name, &resp->diagnostics);
  if (entry == nullptr || !req.config) return;
  std::unique_ptr<DataSource> data_source =
      NewConfiguredDataSource(ctx, *entry, &resp->diagnostics);
  if (resp->diagnostics.HasError()) return;
  resp->diagnostics.Append(ValidateConfig(*entry->schema, *req.config));
}

void ProviderServer::ReadDataSource(const CallContext& ctx, const ReadDataSourceCallRequest& req,
                                    ReadDataSourceCallResponse* resp) {
  const DataSourceEntry* entry = FindDataSource(ctx, req.type_name, &resp->diagnostics);
  if (entry == nullptr) return;
  std::unique_ptr<DataSource> data_source =
      NewConfiguredDataSource(ctx, *entry, &resp->diagnostics);
  if (resp->diagnostics.HasError()) return;

  Value config = req.config ? *req.config : Value::Null(entry->schema->ObjectType());
  ReadDataSourceRequest read_req{Config{config}, req.client_capabilities};
  ReadDataSourceResponse read_resp{State{std::move(config), entry->schema}, {}};
  data_source->Read(ctx, read_req, &read_resp);
  resp->diagnostics.Append(read_resp.diagnostics);
  resp->state = std::move(read_resp.state.raw);
}

}  // namespace vantle::framework

// The contract of a provider: the operations the framework calls to learn its type name and
// schema, to configure it and to list its data sources and ephemeral resources. One instance serves
// the whole process and may be called from several threads at once, so its operations must not
// change shared state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/framework/binding.h"
#include "internal/framework/call_context.h"
#include "internal/framework/data_source.h"
#include "internal/framework/diagnostics.h"
#include "internal/framework/ephemeral_resource.h"
#include "internal/framework/provider_data.h"
#include "internal/framework/schema.h"

namespace vantle::framework {

struct ProviderMetadataRequest {};

struct ProviderMetadataResponse {
  // The provider type name, e.g. "vantle"; the type names of its data sources and ephemeral
  // resources are formed from it.
  std::string type_name{};
  std::string version{};
};

struct ProviderSchemaRequest {};

struct ProviderSchemaResponse {
  Schema schema{};
  Diagnostics diagnostics{};
};

// The provider host's ConfigureProvider takes the same request and response as the provider's
// Configure and hands them on as they are: one struct for both levels, named after the RPC as the
// host's are.
struct ConfigureProviderRequest {
  std::string terraform_version{};
  // A value of the provider schema's object type.
  Config config{};
  ClientCapabilities client_capabilities{};
};

struct ConfigureProviderResponse {
  Diagnostics diagnostics{};
  // Handed to every data source's Configure from now on; kept only when no error was reported.
  ProviderData data_source_data{};
  // Handed to every ephemeral resource's Configure in the same way.
  ProviderData ephemeral_resource_data{};
};

// A managed resource. This framework serves none: a provider lists no resources, and every
// resource call is answered "Resource Type Not Found".
class Resource {
 public:
  virtual ~Resource() = default;
};

using ResourceFactory = std::function<std::unique_ptr<Resource>()>;

class Provider {
 public:
  virtual ~Provider() = default;

  // REQUIRES: the same answer on every call (as for Schema, DataSources and Resources).
  virtual void Metadata(const CallContext& ctx, const ProviderMetadataRequest& req,
                        ProviderMetadataResponse* resp) = 0;
  virtual void Schema(const CallContext& ctx, const ProviderSchemaRequest& req,
                      ProviderSchemaResponse* resp) = 0;
  // Turns the provider configuration into the data handed to data sources and ephemeral
  // resources.
  virtual void Configure(const CallContext& ctx, const ConfigureProviderRequest& req,
                         ConfigureProviderResponse* resp) = 0;
  virtual std::vector<DataSourceFactory> DataSources(const CallContext& ctx) = 0;
  // REQUIRES: empty (see Resource).
  virtual std::vector<ResourceFactory> Resources(const CallContext& ctx) = 0;
};

// A provider that offers ephemeral resources besides its data sources.
class ProviderWithEphemeralResources : public Provider {
 public:
  // REQUIRES: the same answer on every call.
  virtual std::vector<EphemeralResourceFactory> EphemeralResources(const CallContext& ctx) = 0;
};

}  // namespace vantle::framework

// The contract of a data source: the operations the framework calls for one data source type.
// The framework makes a fresh instance for every validation and read call and uses it from one
// thread for that call only, so an implementation needs no locking of its own state.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/framework/binding.h"
#include "internal/framework/call_context.h"
#include "internal/framework/diagnostics.h"
#include "internal/framework/provider_data.h"
#include "internal/framework/schema.h"

namespace vantle::framework {

// What Terraform says about itself on a call.
struct ClientCapabilities {
  // Terraform accepts a deferred answer.
  bool deferral_allowed = false;
};

struct DataSourceMetadataRequest {
  // The provider's own type name, e.g. "vantle".
  std::string provider_type_name{};
};

struct DataSourceMetadataResponse {
  std::string type_name{};
};

struct DataSourceSchemaRequest {};

struct DataSourceSchemaResponse {
  Schema schema{};
  Diagnostics diagnostics{};
};

struct DataSourceConfigureRequest {
  // What the provider's Configure handed on for data sources; holds nothing until the provider
  // has been configured successfully.
  ProviderData provider_data{};
};

struct DataSourceConfigureResponse {
  Diagnostics diagnostics{};
};

struct ReadDataSourceRequest {
  Config config{};
  ClientCapabilities client_capabilities{};
};

struct ReadDataSourceResponse {
  // Preset to the configuration as received; Read replaces it with what it read.
  State state{};
  Diagnostics diagnostics{};
};

class DataSource {
 public:
  virtual ~DataSource() = default;

  // Names the data source type, usually the provider type name and a suffix.
  virtual void Metadata(const CallContext& ctx, const DataSourceMetadataRequest& req,
                        DataSourceMetadataResponse* resp) = 0;
  // Declares the block's schema. REQUIRES: the same answer on every call.
  virtual void Schema(const CallContext& ctx, const DataSourceSchemaRequest& req,
                      DataSourceSchemaResponse* resp) = 0;
  // Reads the data and writes the block's state.
  virtual void Read(const CallContext& ctx, const ReadDataSourceRequest& req,
                    ReadDataSourceResponse* resp) = 0;
};

// A data source that takes the provider's data: the framework calls Configure before validating
// or reading with the instance. Instances made only to learn the type name or schema are not
// configured.
class DataSourceWithConfigure : public DataSource {
 public:
  virtual void Configure(const CallContext& ctx, const DataSourceConfigureRequest& req,
                         DataSourceConfigureResponse* resp) = 0;
};

// Makes a fresh data source; never returns null.
using DataSourceFactory = std::function<std::unique_ptr<DataSource>()>;

}  // namespace vantle::framework

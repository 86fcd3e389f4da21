// The contract of a data source: the operations the framework calls for one data source type.
// The framework makes a fresh instance for every validation and read call and uses it from one
// thread for that call only, so an implementation needs no locking of its own state.
#pragma once

#include <functional>
#include <memory>

#include "internal/framework/binding.h"
#include "internal/framework/call_context.h"
#include "internal/framework/client_capabilities.h"
#include "internal/framework/declared_type_requests.h"
#include "internal/framework/diagnostics.h"

namespace vantle::framework {

using DataSourceMetadataRequest = DeclaredTypeMetadataRequest;
using DataSourceMetadataResponse = DeclaredTypeMetadataResponse;
using DataSourceSchemaRequest = DeclaredTypeSchemaRequest;
using DataSourceSchemaResponse = DeclaredTypeSchemaResponse;
using DataSourceConfigureRequest = DeclaredTypeConfigureRequest;
using DataSourceConfigureResponse = DeclaredTypeConfigureResponse;

struct DataSourceReadRequest {
  Config config{};
  ClientCapabilities client_capabilities{};
};

struct DataSourceReadResponse {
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
  virtual void Read(const CallContext& ctx, const DataSourceReadRequest& req,
                    DataSourceReadResponse* resp) = 0;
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

// Wire conversion of the data source calls: ValidateDataResourceConfig and ReadDataSource.
// Pure functions, safe from any thread.
#pragma once

#include "internal/framework/provider_host.h"
#include "internal/protocol/calls.h"
#include "tfplugin6.pb.h"

namespace vantle::protocol {

ValidateDataResourceConfigCall FromProto(const tfplugin6::ValidateDataResourceConfig::Request& req);
ReadDataSourceCall FromProto(const tfplugin6::ReadDataSource::Request& req);

void ToProto(const framework::ValidateDataResourceConfigResponse& resp,
             tfplugin6::ValidateDataResourceConfig::Response* out);
// The state, when there is one, goes out in msgpack form.
void ToProto(const framework::ReadDataSourceResponse& resp,
             tfplugin6::ReadDataSource::Response* out);

}  // namespace vantle::protocol

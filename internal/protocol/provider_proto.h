// Wire conversion of the provider calls: GetMetadata, GetProviderSchema, ValidateProviderConfig
// and ConfigureProvider. Requests become plain calls (fromproto), framework responses become wire
// responses (toproto). Pure functions, safe from any thread.
#pragma once

#include "internal/framework/provider_host.h"
#include "internal/protocol/calls.h"
#include "tfplugin6.pb.h"

namespace vantle::protocol {

ValidateProviderConfigCall FromProto(const tfplugin6::ValidateProviderConfig::Request& req);
ConfigureProviderCall FromProto(const tfplugin6::ConfigureProvider::Request& req);
framework::ClientCapabilities FromProto(const tfplugin6::ClientCapabilities& capabilities);

void ToProto(const framework::GetMetadataResponse& resp, tfplugin6::GetMetadataCall::Response* out);
void ToProto(const framework::GetProviderSchemaResponse& resp,
             tfplugin6::GetProviderSchema::Response* out);
void ToProto(const framework::ValidateProviderConfigResponse& resp,
             tfplugin6::ValidateProviderConfig::Response* out);
void ToProto(const framework::ConfigureProviderResponse& resp,
             tfplugin6::ConfigureProvider::Response* out);

}  // namespace vantle::protocol

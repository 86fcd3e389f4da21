// The provider-facing side of the protocol calls: it finds the schema a configuration is decoded
// with, decodes it ("Unable to Convert Configuration" when the bytes do not fit), and hands the
// values to the provider host; calls about types the provider cannot have are answered here.
// Thread-safe as the provider host is: calls may run at once.
#pragma once

#include "internal/framework/call_context.h"
#include "internal/framework/provider_host.h"
#include "internal/protocol/calls.h"

namespace vantle::protocol {

class Downstream {
 public:
  // REQUIRES: `host` outlives this object.
  explicit Downstream(framework::ProviderHost& host) : host_(host) {}

  framework::GetMetadataResponse GetMetadata(const framework::CallContext& ctx);
  framework::GetProviderSchemaResponse GetProviderSchema(const framework::CallContext& ctx);
  framework::ValidateProviderConfigResponse ValidateProviderConfig(
      const framework::CallContext& ctx, const ValidateProviderConfigCall& call);
  framework::ConfigureProviderResponse ConfigureProvider(const framework::CallContext& ctx,
                                                         const ConfigureProviderCall& call);
  framework::ValidateDataResourceConfigResponse ValidateDataResourceConfig(
      const framework::CallContext& ctx, const ValidateDataResourceConfigCall& call);
  framework::ReadDataSourceResponse ReadDataSource(const framework::CallContext& ctx,
                                                   const ReadDataSourceCall& call);
  framework::ValidateEphemeralResourceConfigResponse ValidateEphemeralResourceConfig(
      const framework::CallContext& ctx, const ValidateEphemeralResourceConfigCall& call);
  framework::OpenEphemeralResourceResponse OpenEphemeralResource(
      const framework::CallContext& ctx, const OpenEphemeralResourceCall& call);
  framework::RenewEphemeralResourceResponse RenewEphemeralResource(
      const framework::CallContext& ctx, const TypeNameCall& call);
  framework::CloseEphemeralResourceResponse CloseEphemeralResource(
      const framework::CallContext& ctx, const TypeNameCall& call);

  // "Resource Type Not Found" naming the type.
  DiagnosticsAnswer UnknownResource(const TypeNameCall& call);
  GetFunctionsAnswer GetFunctions();
  // The function error for a function the provider does not have.
  CallFunctionAnswer CallFunction(const CallFunctionCall& call);

 private:
  framework::ProviderHost& host_;
};

}  // namespace vantle::protocol

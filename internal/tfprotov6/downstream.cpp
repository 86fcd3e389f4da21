/*
 * Turns decoded protocol calls into framework requests and hands them to the server. Where a call
 * carries a configuration, its schema is looked up first and the raw value decoded against it; if
 * either step fails, the response goes back with the diagnostics gathered so far and the server's
 * handler is not run. Managed resources, ephemeral resources and functions are answered here
 * without asking the server.
 */
#include "internal/tfprotov6/downstream.h"

#include <utility>

#include "internal/framework/server_diagnostics.h"

namespace vantle::tfprotov6 {
namespace {

// Decodes `raw` with the looked-up schema into `out` (left absent when `raw` is). Returns false,
// with the reason appended to `diagnostics`, when there is no schema or the bytes do not fit it.
bool DecodeConfig(const framework::SchemaLookup& lookup, const std::optional<RawValue>& raw,
                  std::optional<framework::Value>* out, framework::Diagnostics* diagnostics) {
  // Appended before the error check, so warnings of a successful lookup reach the response too.
  diagnostics->Append(lookup.diagnostics);
  // Past this point the schema pointer is dereferenced, so a lookup without errors must carry a
  // schema.
  if (lookup.diagnostics.HasError()) return false;
  // An absent configuration is no failure: with one lookup warning and no `raw`, `diagnostics`
  // gains the warning, `out` stays nullopt and the caller goes on to the server.
  if (!raw) return true;
  DecodeResult decoded = DecodeRawValue(*raw, lookup.schema->ObjectType());
  if (!decoded.ok()) {
    diagnostics->Append(framework::UnableToConvertConfiguration(decoded.error));
    return false;
  }
  *out = std::move(decoded.value);
  return true;
}

}  // namespace

framework::GetMetadataResponse Downstream::GetMetadata(const framework::CallContext& ctx) {
  framework::GetMetadataResponse resp;
  server_.GetMetadata(ctx, &resp);
  return resp;
}

framework::GetProviderSchemaResponse Downstream::GetProviderSchema(
    const framework::CallContext& ctx) {
  framework::GetProviderSchemaResponse resp;
  server_.GetProviderSchema(ctx, &resp);
  return resp;
}

framework::ValidateProviderConfigResponse Downstream::ValidateProviderConfig(
    const framework::CallContext& ctx, const ValidateProviderConfigCall& call) {
  framework::ValidateProviderConfigResponse resp;
  framework::ValidateProviderConfigRequest req;
  // Diagnostics go straight into `resp`, which is also what the server fills in below, so it may
  // already hold lookup warnings when the handler starts.
  if (!DecodeConfig(server_.ProviderSchema(ctx), call.config, &req.config, &resp.diagnostics)) {
    return resp;
  }
  server_.ValidateProviderConfig(ctx, req, &resp);
  return resp;
}

framework::ConfigureProviderResponse Downstream::ConfigureProvider(
    const framework::CallContext& ctx, const ConfigureProviderCall& call) {
  framework::ConfigureProviderResponse resp;
  // Kept in a local because the schema's type is needed again below, to build the null value when
  // no configuration came.
  framework::SchemaLookup lookup = server_.ProviderSchema(ctx);
  std::optional<framework::Value> config;
  if (!DecodeConfig(lookup, call.config, &config, &resp.diagnostics)) return resp;
  framework::ConfigureProviderRequest req;
  req.terraform_version = call.terraform_version;
  // Terraform always sends a configuration; without one the provider sees a null block.
  req.config.raw =
      config ? *std::move(config) : framework::Value::Null(lookup.schema->ObjectType());
  req.client_capabilities = call.client_capabilities;
  server_.ConfigureProvider(ctx, req, &resp);
  return resp;
}

framework::ValidateDataResourceConfigResponse Downstream::ValidateDataResourceConfig(
    const framework::CallContext& ctx, const ValidateDataResourceConfigCall& call) {
  framework::ValidateDataResourceConfigResponse resp;
  // `config` starts as nullopt and stays so when the call has none; unlike ConfigureProvider, no
  // null value takes its place.
  framework::ValidateDataResourceConfigRequest req{call.type_name, std::nullopt};
  if (!DecodeConfig(server_.DataSourceSchema(ctx, call.type_name), call.config, &req.config,
                    &resp.diagnostics)) {
    return resp;
  }
  server_.ValidateDataResourceConfig(ctx, req, &resp);
  return resp;
}

framework::ReadDataSourceCallResponse Downstream::ReadDataSource(const framework::CallContext& ctx,
                                                                 const ReadDataSourceCall& call) {
  framework::ReadDataSourceCallResponse resp;
  framework::ReadDataSourceCallRequest req{call.type_name, std::nullopt, call.client_capabilities};
  if (!DecodeConfig(server_.DataSourceSchema(ctx, call.type_name), call.config, &req.config,
                    &resp.diagnostics)) {
    return resp;
  }
  server_.ReadDataSource(ctx, req, &resp);
  return resp;
}

// Answers every type name with a not-found error, whatever the name.
DiagnosticsAnswer Downstream::UnknownResource(const TypeNameCall& call) {
  DiagnosticsAnswer answer;
  answer.diagnostics.Append(framework::ResourceTypeNotFound(call.type_name));
  return answer;
}

DiagnosticsAnswer Downstream::UnknownEphemeralResource(const TypeNameCall& call) {
  DiagnosticsAnswer answer;
  answer.diagnostics.Append(framework::EphemeralResourceTypeNotFound(call.type_name));
  return answer;
}

GetFunctionsAnswer Downstream::GetFunctions() { return {}; }

CallFunctionAnswer Downstream::CallFunction(const CallFunctionCall& call) {
  // The failure travels as plain text in the answer, not as a diagnostic like those for unknown
  // resource types.
  return {framework::FunctionNotFoundText(call.name)};
}

}  // namespace vantle::tfprotov6

/*
 * Stands between the plain protocol calls and the provider host. A call with a configuration first
 * has its schema looked up, then its raw value decoded with that schema, and reaches the host only
 * if both succeed; otherwise the response goes back holding just the diagnostics. Calls without a
 * configuration go straight to the host, and those about managed resources or functions are
 * answered here as not found.
 */
#include "internal/protocol/downstream.h"

#include <utility>

#include "internal/framework/host_diagnostics.h"

namespace vantle::protocol {
namespace {

// Decodes `raw` with the looked-up schema into `out` (left absent when `raw` is). Returns false,
// with the reason appended to `diagnostics`, when there is no schema or the bytes do not fit it.
bool DecodeConfig(const framework::SchemaLookup& lookup, const std::optional<RawValue>& raw,
                  std::optional<framework::Value>* out, framework::Diagnostics* diagnostics) {
  // Appended before the error check, so that warnings from a successful lookup reach the response
  // too.
  diagnostics->Append(lookup.diagnostics);
  // This check has to precede any use of lookup.schema, which is dereferenced below only when the
  // lookup reported no error.
  if (lookup.diagnostics.HasError()) return false;
  // A missing configuration is not a failure: `out` stays empty, true is returned, and the caller
  // decides what absence means.
  if (!raw) return true;
  absl::StatusOr<framework::Value> decoded = DecodeRawValue(*raw, lookup.schema->ObjectType());
  if (!decoded.ok()) {
    diagnostics->Append(
        framework::UnableToConvertConfiguration(std::string(decoded.status().message())));
    return false;
  }
  *out = *std::move(decoded);
  return true;
}

// A call about one configuration: decodes its configuration with `lookup`'s schema into `req` and,
// when that works, has `serve` of `host` fill the response.
template <class Request, class Response>
Response DecodeThenServe(framework::ProviderHost& host,
                         void (framework::ProviderHost::*serve)(const framework::CallContext&,
                                                                const Request&, Response*),
                         const framework::CallContext& ctx, const framework::SchemaLookup& lookup,
                         const std::optional<RawValue>& raw, Request req) {
  // The same response collects the diagnostics of the lookup and of the decoding and is then
  // passed to the host, so `serve` may find warnings already in it. When decoding fails it is
  // returned with those diagnostics and nothing else filled in.
  Response resp;
  if (DecodeConfig(lookup, raw, &req.config, &resp.diagnostics)) (host.*serve)(ctx, req, &resp);
  return resp;
}

}  // namespace

framework::GetMetadataResponse Downstream::GetMetadata(const framework::CallContext& ctx) {
  framework::GetMetadataResponse resp;
  host_.GetMetadata(ctx, &resp);
  return resp;
}

framework::GetProviderSchemaResponse Downstream::GetProviderSchema(
    const framework::CallContext& ctx) {
  framework::GetProviderSchemaResponse resp;
  host_.GetProviderSchema(ctx, &resp);
  return resp;
}

framework::ValidateProviderConfigResponse Downstream::ValidateProviderConfig(
    const framework::CallContext& ctx, const ValidateProviderConfigCall& call) {
  // The empty braces take no part in template deduction; the request type comes from the member
  // function pointer. The same holds for the braced requests in the calls below.
  return DecodeThenServe(host_, &framework::ProviderHost::ValidateProviderConfig, ctx,
                         host_.ProviderSchema(ctx), call.config, {});
}

framework::ConfigureProviderResponse Downstream::ConfigureProvider(
    const framework::CallContext& ctx, const ConfigureProviderCall& call) {
  framework::ConfigureProviderResponse resp;
  // Kept in a variable because the schema is needed twice: to decode the configuration and to give
  // the null value its type. DecodeThenServe does not fit here, as it would pass an absent
  // configuration on as absent.
  framework::SchemaLookup lookup = host_.ProviderSchema(ctx);
  std::optional<framework::Value> config;
  if (!DecodeConfig(lookup, call.config, &config, &resp.diagnostics)) return resp;
  framework::ConfigureProviderRequest req;
  req.terraform_version = call.terraform_version;
  // Terraform always sends a configuration; without one the provider sees a null block.
  req.config.raw =
      config ? *std::move(config) : framework::Value::Null(lookup.schema->ObjectType());
  req.client_capabilities = call.client_capabilities;
  host_.ConfigureProvider(ctx, req, &resp);
  return resp;
}

framework::ValidateDataResourceConfigResponse Downstream::ValidateDataResourceConfig(
    const framework::CallContext& ctx, const ValidateDataResourceConfigCall& call) {
  // The nullopt holds the place of the configuration, which DecodeThenServe fills in once the
  // bytes have been decoded. An unknown type name is expected to show up as an error in the
  // lookup, and the host's validation is then not called.
  return DecodeThenServe(host_, &framework::ProviderHost::ValidateDataResourceConfig, ctx,
                         host_.DataSourceSchema(ctx, call.type_name), call.config,
                         {call.type_name, std::nullopt});
}

framework::ReadDataSourceResponse Downstream::ReadDataSource(const framework::CallContext& ctx,
                                                             const ReadDataSourceCall& call) {
  // If the request carries no configuration, the host is still called, with req.config left empty.
  return DecodeThenServe(host_, &framework::ProviderHost::ReadDataSource, ctx,
                         host_.DataSourceSchema(ctx, call.type_name), call.config,
                         {call.type_name, std::nullopt, call.client_capabilities});
}

framework::ValidateEphemeralResourceConfigResponse Downstream::ValidateEphemeralResourceConfig(
    const framework::CallContext& ctx, const ValidateEphemeralResourceConfigCall& call) {
  return DecodeThenServe(host_, &framework::ProviderHost::ValidateEphemeralResourceConfig, ctx,
                         host_.EphemeralResourceSchema(ctx, call.type_name), call.config,
                         {call.type_name, std::nullopt});
}

framework::OpenEphemeralResourceResponse Downstream::OpenEphemeralResource(
    const framework::CallContext& ctx, const OpenEphemeralResourceCall& call) {
  return DecodeThenServe(host_, &framework::ProviderHost::OpenEphemeralResource, ctx,
                         host_.EphemeralResourceSchema(ctx, call.type_name), call.config,
                         {call.type_name, std::nullopt, call.client_capabilities});
}

framework::RenewEphemeralResourceResponse Downstream::RenewEphemeralResource(
    const framework::CallContext& ctx, const TypeNameCall& call) {
  framework::RenewEphemeralResourceResponse resp;
  // There is no configuration to decode, so no schema is looked up and the host gets the type name
  // alone.
  host_.RenewEphemeralResource(ctx, {call.type_name}, &resp);
  return resp;
}

framework::CloseEphemeralResourceResponse Downstream::CloseEphemeralResource(
    const framework::CallContext& ctx, const TypeNameCall& call) {
  framework::CloseEphemeralResourceResponse resp;
  host_.CloseEphemeralResource(ctx, {call.type_name}, &resp);
  return resp;
}

// Answers without asking the host, because the provider has no managed resource types: whatever
// the name, the result is one not-found diagnostic.
DiagnosticsAnswer Downstream::UnknownResource(const TypeNameCall& call) {
  DiagnosticsAnswer answer;
  answer.diagnostics.Append(framework::ResourceTypeNotFound(call.type_name));
  return answer;
}

GetFunctionsAnswer Downstream::GetFunctions() { return {}; }

// The failure travels as error text, since this answer has no diagnostics. For the same reason
// CallReactor::CallDownstream logs zero errors for it, and its refusal for want of a thread does
// not apply.
CallFunctionAnswer Downstream::CallFunction(const CallFunctionCall& call) {
  return {framework::FunctionNotFoundText(call.name)};
}

}  // namespace vantle::protocol

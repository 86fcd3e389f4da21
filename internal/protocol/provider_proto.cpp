#include "internal/protocol/provider_proto.h"

#include "internal/protocol/diagnostics_proto.h"
#include "internal/protocol/schema_proto.h"

namespace vantle::protocol {
namespace {

void CapabilitiesToProto(const framework::ServerCapabilities& capabilities,
                         tfplugin6::ServerCapabilities* out) {
  out->set_get_provider_schema_optional(capabilities.get_provider_schema_optional);
  out->set_move_resource_state(capabilities.move_resource_state);
  out->set_plan_destroy(capabilities.plan_destroy);
}

}  // namespace

ValidateProviderConfigCall FromProto(const tfplugin6::ValidateProviderConfig::Request& req) {
  return {RawValueFromProto(req.has_config(), req.config())};
}

ConfigureProviderCall FromProto(const tfplugin6::ConfigureProvider::Request& req) {
  return {req.terraform_version(), RawValueFromProto(req.has_config(), req.config()),
          FromProto(req.client_capabilities())};
}

framework::ClientCapabilities FromProto(const tfplugin6::ClientCapabilities& capabilities) {
  return {capabilities.deferral_allowed()};
}

void ToProto(const framework::GetMetadataResponse& resp,
             tfplugin6::GetMetadataCall::Response* out) {
  CapabilitiesToProto(resp.server_capabilities, out->mutable_server_capabilities());
  for (const std::string& type_name : resp.data_source_type_names) {
    out->add_data_sources()->set_type_name(type_name);
  }
  for (const std::string& type_name : resp.ephemeral_resource_type_names) {
    out->add_ephemeral_resources()->set_type_name(type_name);
  }
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

void ToProto(const framework::GetProviderSchemaResponse& resp,
             tfplugin6::GetProviderSchema::Response* out) {
  CapabilitiesToProto(resp.server_capabilities, out->mutable_server_capabilities());
  if (resp.provider) SchemaToProto(*resp.provider, out->mutable_provider());
  for (const auto& [type_name, schema] : resp.data_sources) {
    SchemaToProto(*schema, &(*out->mutable_data_source_schemas())[type_name]);
  }
  for (const auto& [type_name, schema] : resp.ephemeral_resources) {
    SchemaToProto(*schema, &(*out->mutable_ephemeral_resource_schemas())[type_name]);
  }
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

void ToProto(const framework::ValidateProviderConfigResponse& resp,
             tfplugin6::ValidateProviderConfig::Response* out) {
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

void ToProto(const framework::ConfigureProviderResponse& resp,
             tfplugin6::ConfigureProvider::Response* out) {
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

}  // namespace vantle::protocol

/*
 * Maps the ephemeral resource messages to call structs and framework responses back to messages,
 * field by field, leaving the configuration as undecoded views into the request.
 */
#include "internal/protocol/ephemeral_resource_proto.h"

#include "internal/protocol/diagnostics_proto.h"
#include "internal/protocol/provider_proto.h"

namespace vantle::protocol {

ValidateEphemeralResourceConfigCall FromProto(
    const tfplugin6::ValidateEphemeralResourceConfig::Request& req) {
  return {req.type_name(), RawValueFromProto(req.has_config(), req.config())};
}

OpenEphemeralResourceCall FromProto(const tfplugin6::OpenEphemeralResource::Request& req) {
  // An unset client_capabilities() reads as a default message, so it needs no presence check; an
  // absent config has to stay distinguishable, hence has_config().
  return {req.type_name(), RawValueFromProto(req.has_config(), req.config()),
          FromProto(req.client_capabilities())};
}

TypeNameCall FromProto(const tfplugin6::RenewEphemeralResource::Request& req) {
  return {req.type_name()};
}

TypeNameCall FromProto(const tfplugin6::CloseEphemeralResource::Request& req) {
  return {req.type_name()};
}

void ToProto(const framework::ValidateEphemeralResourceConfigResponse& resp,
             tfplugin6::ValidateEphemeralResourceConfig::Response* out) {
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

void ToProto(const framework::OpenEphemeralResourceResponse& resp,
             tfplugin6::OpenEphemeralResource::Response* out) {
  // mutable_result() creates the field, so it is called just when there is a result; otherwise the
  // field stays absent. Diagnostics go out either way.
  if (resp.result) ValueToProto(*resp.result, out->mutable_result());
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

void ToProto(const framework::RenewEphemeralResourceResponse& resp,
             tfplugin6::RenewEphemeralResource::Response* out) {
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

void ToProto(const framework::CloseEphemeralResourceResponse& resp,
             tfplugin6::CloseEphemeralResource::Response* out) {
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

}  // namespace vantle::protocol

/*
 * Translates the two data source calls between protobuf messages and plain structs, leaving the
 * configuration undecoded on the way in.
 */
#include "internal/protocol/data_source_proto.h"

#include "internal/protocol/diagnostics_proto.h"
#include "internal/protocol/provider_proto.h"

namespace vantle::protocol {

ValidateDataResourceConfigCall FromProto(
    const tfplugin6::ValidateDataResourceConfig::Request& req) {
  // Presence is passed separately, since config() yields a default message when the field is
  // unset.
  return {req.type_name(), RawValueFromProto(req.has_config(), req.config())};
}

ReadDataSourceCall FromProto(const tfplugin6::ReadDataSource::Request& req) {
  return {req.type_name(), RawValueFromProto(req.has_config(), req.config()),
          FromProto(req.client_capabilities())};
}

void ToProto(const framework::ValidateDataResourceConfigResponse& resp,
             tfplugin6::ValidateDataResourceConfig::Response* out) {
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

void ToProto(const framework::ReadDataSourceResponse& resp,
             tfplugin6::ReadDataSource::Response* out) {
  // Calling mutable_state() marks the field as present, so it is left alone when there is no
  // state.
  if (resp.state) ValueToProto(*resp.state, out->mutable_state());
  DiagnosticsToProto(resp.diagnostics, out->mutable_diagnostics());
}

}  // namespace vantle::protocol

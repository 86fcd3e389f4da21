// Wire conversion of the calls about things this provider has none of, managed resources and
// functions, and of StopProvider. Pure functions, safe from any thread.
#pragma once

#include "internal/protocol/calls.h"
#include "internal/protocol/diagnostics_proto.h"
#include "tfplugin6.pb.h"

namespace vantle::protocol {

// The type name a resource request asks about.
template <class Request>
TypeNameCall TypeNameFromProto(const Request& req) {
  return {req.type_name()};
}
// A move names the type the state moves to: that is the one the provider must have.
TypeNameCall TypeNameFromProto(const tfplugin6::MoveResourceState::Request& req);

CallFunctionCall FromProto(const tfplugin6::CallFunction::Request& req);

// Any response whose only content here is its diagnostics.
template <class Response>
void ToProto(const DiagnosticsAnswer& answer, Response* out) {
  DiagnosticsToProto(answer.diagnostics, out->mutable_diagnostics());
}
void ToProto(const GetFunctionsAnswer& answer, tfplugin6::GetFunctions::Response* out);
void ToProto(const CallFunctionAnswer& answer, tfplugin6::CallFunction::Response* out);
void ToProto(const StopProviderAnswer& answer, tfplugin6::StopProvider::Response* out);

}  // namespace vantle::protocol

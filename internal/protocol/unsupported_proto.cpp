#include "internal/protocol/unsupported_proto.h"

#include "internal/text/quote.h"

namespace vantle::protocol {

TypeNameCall TypeNameFromProto(const tfplugin6::MoveResourceState::Request& req) {
  return {req.target_type_name()};
}

CallFunctionCall FromProto(const tfplugin6::CallFunction::Request& req) { return {req.name()}; }

void ToProto(const GetFunctionsAnswer&, tfplugin6::GetFunctions::Response*) {}

void ToProto(const CallFunctionAnswer& answer, tfplugin6::CallFunction::Response* out) {
  // Protobuf strings must be UTF-8, and the text quotes a name Terraform sent.
  if (!answer.error_text.empty())
    out->mutable_error()->set_text(text::ToValidUtf8(answer.error_text));
}

void ToProto(const StopProviderAnswer& answer, tfplugin6::StopProvider::Response* out) {
  out->set_error(answer.error);
}

}  // namespace vantle::protocol

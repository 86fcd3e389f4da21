// Wire conversion of the ephemeral resource calls: ValidateEphemeralResourceConfig,
// OpenEphemeralResource, RenewEphemeralResource and CloseEphemeralResource. Nothing is held open,
// so no answer carries a renewal time, private data or a deferral. Pure functions, safe from any
// thread.
#pragma once

#include "internal/framework/provider_host.h"
#include "internal/protocol/calls.h"
#include "tfplugin6.pb.h"

namespace vantle::protocol {

ValidateEphemeralResourceConfigCall FromProto(
    const tfplugin6::ValidateEphemeralResourceConfig::Request& req);
OpenEphemeralResourceCall FromProto(const tfplugin6::OpenEphemeralResource::Request& req);
// The private data these carry is what Open left: always none.
TypeNameCall FromProto(const tfplugin6::RenewEphemeralResource::Request& req);
TypeNameCall FromProto(const tfplugin6::CloseEphemeralResource::Request& req);

void ToProto(const framework::ValidateEphemeralResourceConfigResponse& resp,
             tfplugin6::ValidateEphemeralResourceConfig::Response* out);
// The result, when there is one, goes out in msgpack form.
void ToProto(const framework::OpenEphemeralResourceResponse& resp,
             tfplugin6::OpenEphemeralResource::Response* out);
void ToProto(const framework::RenewEphemeralResourceResponse& resp,
             tfplugin6::RenewEphemeralResource::Response* out);
void ToProto(const framework::CloseEphemeralResourceResponse& resp,
             tfplugin6::CloseEphemeralResource::Response* out);

}  // namespace vantle::protocol

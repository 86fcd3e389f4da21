// plugin.GRPCBroker: StartStream is kept open for as long as Terraform keeps it; this provider
// never asks for a brokered connection, so what Terraform sends on it is read and dropped.
// Thread-safe.
#pragma once

#include "plugin.grpc.pb.h"

namespace vantle::plugin {

class BrokerService final : public ::plugin::GRPCBroker::CallbackService {
 public:
  grpc::ServerBidiReactor<::plugin::ConnInfo, ::plugin::ConnInfo>* StartStream(
      grpc::CallbackServerContext* context) override;
};

}  // namespace vantle::plugin

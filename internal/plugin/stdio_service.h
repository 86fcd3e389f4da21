// plugin.GRPCStdio: each StreamStdio call sends the pieces of forwarded output that the hub hands
// it, one at a time, until Terraform ends the call or the server stops. Thread-safe (gRPC runs
// the reactions on its own threads).
#pragma once

#include "internal/plugin/stdio_hub.h"
#include "plugin.grpc.pb.h"

namespace vantle::plugin {

class StdioService final : public ::plugin::GRPCStdio::CallbackService {
 public:
  // REQUIRES: `hub` outlives the service's calls.
  explicit StdioService(StdioHub& hub) : hub_(hub) {}

  grpc::ServerWriteReactor<::plugin::StdioData>* StreamStdio(
      grpc::CallbackServerContext* context, const google::protobuf::Empty* request) override;

 private:
  StdioHub& hub_;
};

}  // namespace vantle::plugin

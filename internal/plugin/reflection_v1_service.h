// grpc.reflection.v1.ServerReflection. gRPC's reflection library serves only v1alpha, whose
// messages are the same on the wire, so each v1 stream is relayed byte for byte to the v1alpha
// method over the server's in-process channel. Thread-safe once SetChannel has been called.
#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/generic/generic_stub.h>

#include <memory>

#include "grpc/reflection/v1/reflection.grpc.pb.h"

namespace vantle::plugin {

class ReflectionV1Service final
    : public grpc::reflection::v1::ServerReflection::WithRawCallbackMethod_ServerReflectionInfo<
          grpc::reflection::v1::ServerReflection::Service> {
 public:
  // Where v1alpha is served. REQUIRES: called once, before the server takes connections.
  void SetChannel(std::shared_ptr<grpc::Channel> channel);

  grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* ServerReflectionInfo(
      grpc::CallbackServerContext* context) override;

 private:
  std::unique_ptr<grpc::GenericStub> stub_;
};

}  // namespace vantle::plugin

// gRPC server reflection, versions v1 and v1alpha (their messages are the same on the wire):
// lists the server's services and answers with the descriptors of the files that define a file
// name, a symbol or an extension, from the program's generated descriptor pool. The pool is first
// used by the first question, not at start-up: building its own descriptors is work that a
// plugin's short life rarely needs. Thread-safe.
#pragma once

#include <grpcpp/server_builder.h>

#include <atomic>
#include <string>
#include <vector>

#include "grpc/reflection/v1/reflection.grpc.pb.h"
#include "grpc/reflection/v1alpha/reflection.grpc.pb.h"

namespace vantle::plugin {

// The server's service names, in the order the services were registered; empty until the server
// has been built.
class ServiceNames {
 public:
  const std::vector<std::string>& get() const;
  // REQUIRES: `names` outlives this object (the server's own list does).
  void Set(const std::vector<std::string>* names) { names_.store(names); }

 private:
  std::atomic<const std::vector<std::string>*> names_{nullptr};
};

class ReflectionServices {
 public:
  ReflectionServices();
  // Registers both versions, and has the builder hand them its service names once it has built
  // the server. REQUIRES: this object outlives the server.
  void RegisterOn(grpc::ServerBuilder& builder);

 private:
  // One version's service; Service is its generated callback service.
  template <typename Service, typename Request, typename Response>
  class Version final : public Service {
   public:
    explicit Version(const ServiceNames& names) : names_(names) {}
    grpc::ServerBidiReactor<Request, Response>* ServerReflectionInfo(
        grpc::CallbackServerContext* context) override;

   private:
    const ServiceNames& names_;
  };

  ServiceNames names_;
  Version<grpc::reflection::v1::ServerReflection::CallbackService,
          grpc::reflection::v1::ServerReflectionRequest,
          grpc::reflection::v1::ServerReflectionResponse>
      v1_;
  Version<grpc::reflection::v1alpha::ServerReflection::CallbackService,
          grpc::reflection::v1alpha::ServerReflectionRequest,
          grpc::reflection::v1alpha::ServerReflectionResponse>
      v1alpha_;
};

}  // namespace vantle::plugin

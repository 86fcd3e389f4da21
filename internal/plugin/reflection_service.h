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
  class V1 final : public grpc::reflection::v1::ServerReflection::CallbackService {
   public:
    explicit V1(const ServiceNames& names) : names_(names) {}
    grpc::ServerBidiReactor<grpc::reflection::v1::ServerReflectionRequest,
                            grpc::reflection::v1::ServerReflectionResponse>*
    ServerReflectionInfo(grpc::CallbackServerContext* context) override;

   private:
    const ServiceNames& names_;
  };

  class V1alpha final : public grpc::reflection::v1alpha::ServerReflection::CallbackService {
   public:
    explicit V1alpha(const ServiceNames& names) : names_(names) {}
    grpc::ServerBidiReactor<grpc::reflection::v1alpha::ServerReflectionRequest,
                            grpc::reflection::v1alpha::ServerReflectionResponse>*
    ServerReflectionInfo(grpc::CallbackServerContext* context) override;

   private:
    const ServiceNames& names_;
  };

  ServiceNames names_;
  V1 v1_;
  V1alpha v1alpha_;
};

}  // namespace vantle::plugin

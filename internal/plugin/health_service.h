// grpc.health.v1.Health: the overall status (empty service name) and the service "plugin" are
// SERVING for as long as the process serves; any other name is unknown. Thread-safe.
#pragma once

#include "grpc/health/v1/health.grpc.pb.h"

namespace vantle::plugin {

class HealthService final : public grpc::health::v1::Health::CallbackService {
 public:
  grpc::ServerUnaryReactor* Check(grpc::CallbackServerContext* context,
                                  const grpc::health::v1::HealthCheckRequest* request,
                                  grpc::health::v1::HealthCheckResponse* response) override;

  grpc::ServerWriteReactor<grpc::health::v1::HealthCheckResponse>* Watch(
      grpc::CallbackServerContext* context,
      const grpc::health::v1::HealthCheckRequest* request) override;
};

}  // namespace vantle::plugin

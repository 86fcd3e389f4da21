// The provider's protocol service as the plugin server sees it: a gRPC service to register and
// a way to cancel every call in flight when the server stops. The plugin server knows nothing
// else of it. Implementations must be safe to call from any thread.
#pragma once

#include <grpcpp/impl/service_type.h>

#include <functional>
#include <memory>

namespace vantle::plugin {

class ProtocolService {
 public:
  virtual ~ProtocolService() = default;
  // Registered on the server (a callback service is fine); lives as long as this object.
  virtual grpc::Service* Service() = 0;
  // The server is stopping: fire every call's cancellation, so that no handler holds it up.
  virtual void StopAll() = 0;
};

// Called exactly once, while the server is built and before the handshake line.
using ProtocolServiceFactory = std::function<std::unique_ptr<ProtocolService>()>;

}  // namespace vantle::plugin

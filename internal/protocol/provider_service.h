// The tfplugin6.Provider gRPC service: every call of protocol 6.7, each handled in one shape
// (enrich the call, log, convert from the wire, call the provider-facing side, convert back,
// log). Calls that may wait run on worker threads; each call's cancellation fires when it ends,
// when Terraform cancels it, on StopProvider and on StopAll. Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "internal/framework/provider_host.h"
#include "internal/plugin/protocol_service.h"

namespace vantle::protocol {

class ProviderService final : public plugin::ProtocolService {
 public:
  // Serves `host`'s provider; log lines carry `provider_address` as tf_provider_addr.
  // REQUIRES: host is not null.
  ProviderService(std::unique_ptr<framework::ProviderHost> host, std::string provider_address);
  // Waits for the calls still running on worker threads. REQUIRES: the gRPC server has stopped.
  ~ProviderService() override;

  grpc::Service* Service() override;
  void StopAll() override;

 private:
  class Handlers;
  std::unique_ptr<framework::ProviderHost> host_;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace vantle::protocol

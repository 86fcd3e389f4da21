// plugin.GRPCController: Shutdown asks the main thread to stop the server at once (a handler
// cannot stop the server it runs in). Thread-safe.
#pragma once

#include <functional>

#include "plugin.grpc.pb.h"

namespace vantle::plugin {

class ControllerService final : public ::plugin::GRPCController::CallbackService {
 public:
  // `request_stop` must be safe to call from any thread, any number of times.
  explicit ControllerService(std::function<void()> request_stop)
      : request_stop_(std::move(request_stop)) {}

  grpc::ServerUnaryReactor* Shutdown(grpc::CallbackServerContext* context,
                                     const ::plugin::Empty* request,
                                     ::plugin::Empty* response) override;

 private:
  std::function<void()> request_stop_;
};

}  // namespace vantle::plugin

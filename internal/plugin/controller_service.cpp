#include "internal/plugin/controller_service.h"

namespace vantle::plugin {

grpc::ServerUnaryReactor* ControllerService::Shutdown(grpc::CallbackServerContext* context,
                                                      const ::plugin::Empty* /*request*/,
                                                      ::plugin::Empty* /*response*/) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  // The answer may not get out before the server stops; Terraform expects that.
  reactor->Finish(grpc::Status::OK);
  request_stop_();
  return reactor;
}

}  // namespace vantle::plugin

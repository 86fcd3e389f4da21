#include "internal/plugin/broker_service.h"

namespace vantle::plugin {
namespace {

// Reads until Terraform closes its side or the call is cancelled, then finishes.
class BrokerStream final : public grpc::ServerBidiReactor<::plugin::ConnInfo, ::plugin::ConnInfo> {
 public:
  BrokerStream() { StartRead(&incoming_); }

  void OnReadDone(bool ok) override {
    if (ok) {
      StartRead(&incoming_);
    } else {
      Finish(grpc::Status::OK);
    }
  }

  void OnDone() override { delete this; }

 private:
  ::plugin::ConnInfo incoming_;
};

}  // namespace

grpc::ServerBidiReactor<::plugin::ConnInfo, ::plugin::ConnInfo>* BrokerService::StartStream(
    grpc::CallbackServerContext* /*context*/) {
  return new BrokerStream();
}

}  // namespace vantle::plugin

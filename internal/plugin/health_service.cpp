/*
 * Answers health queries from a fixed rule on the service name, with no state shared between
 * calls. Check finishes at once on the context's default reactor, while Watch returns a heap
 * object that owns itself until gRPC reports the call done. Within a watch, the end of the write
 * and the cancellation may come in either order, and flags under a mutex decide which one finishes
 * the call.
 */
#include "internal/plugin/health_service.h"

#include <mutex>

namespace vantle::plugin {
namespace {

using grpc::health::v1::HealthCheckResponse;

bool IsServed(const std::string& service) { return service.empty() || service == "plugin"; }

// Sends the status once (it never changes) and stays open until the call is cancelled.
class HealthWatch final : public grpc::ServerWriteReactor<HealthCheckResponse> {
 public:
  explicit HealthWatch(const std::string& service) {
    status_.set_status(IsServed(service) ? HealthCheckResponse::SERVING
                                         : HealthCheckResponse::SERVICE_UNKNOWN);
    StartWrite(&status_);
  }

  // A successful write alone leaves the stream open. If the cancellation came during the write,
  // OnCancel only set cancelled_, and the call is finished here.
  void OnWriteDone(bool ok) override {
    bool finish;
    {
      std::lock_guard lock(mu_);
      writing_ = false;
      // Finish may be called once per call, so the callback that sets finished_ under the lock is
      // the one that makes it.
      finish = (!ok || cancelled_) && !finished_;
      finished_ = finished_ || finish;
    }
    if (finish) Finish(grpc::Status::CANCELLED);
  }

  // Finish waits for the one write: the message must live until OnWriteDone.
  void OnCancel() override {
    bool finish;
    {
      std::lock_guard lock(mu_);
      cancelled_ = true;
      finish = !writing_ && !finished_;
      finished_ = finished_ || finish;
    }
    if (finish) Finish(grpc::Status::CANCELLED);
  }

  void OnDone() override { delete this; }

 private:
  HealthCheckResponse status_;
  std::mutex mu_;
  // True from the start because the constructor begins the write; the three flags are guarded by
  // mu_.
  bool writing_ = true;
  bool cancelled_ = false;
  bool finished_ = false;
};

}  // namespace

grpc::ServerUnaryReactor* HealthService::Check(grpc::CallbackServerContext* context,
                                               const grpc::health::v1::HealthCheckRequest* request,
                                               HealthCheckResponse* response) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  if (IsServed(request->service())) {
    response->set_status(HealthCheckResponse::SERVING);
    reactor->Finish(grpc::Status::OK);
  } else {
    reactor->Finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service"));
  }
  return reactor;
}

grpc::ServerWriteReactor<HealthCheckResponse>* HealthService::Watch(
    grpc::CallbackServerContext* /*context*/, const grpc::health::v1::HealthCheckRequest* request) {
  return new HealthWatch(request->service());
}

}  // namespace vantle::plugin

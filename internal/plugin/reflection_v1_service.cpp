#include "internal/plugin/reflection_v1_service.h"

#include <mutex>

namespace vantle::plugin {
namespace {

constexpr const char* kV1alphaMethod =
    "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo";

using Bytes = grpc::ByteBuffer;

// One v1 stream and its v1alpha twin. Requests flow server side → client side, answers back, one
// message at a time each way. The client side ends first (its status finishes the server side),
// so the relay is deleted when the server side is done.
class Relay {
 public:
  Relay(grpc::GenericStub& stub) : server_(*this), client_(*this) {
    stub.PrepareBidiStreamingCall(&context_, kV1alphaMethod, grpc::StubOptions(), &client_);
    client_.StartRead(&response_);
    client_.StartCall();
    server_.StartRead(&request_);
  }

  grpc::ServerBidiReactor<Bytes, Bytes>* server() { return &server_; }

 private:
  struct ServerSide final : grpc::ServerBidiReactor<Bytes, Bytes> {
    explicit ServerSide(Relay& r) : relay(r) {}
    void OnReadDone(bool ok) override { relay.RequestRead(ok); }
    void OnWriteDone(bool ok) override { relay.ResponseWritten(ok); }
    void OnCancel() override { relay.context_.TryCancel(); }
    void OnDone() override { delete &relay; }
    Relay& relay;
  };

  struct ClientSide final : grpc::ClientBidiReactor<Bytes, Bytes> {
    explicit ClientSide(Relay& r) : relay(r) {}
    void OnWriteDone(bool ok) override {
      if (ok) relay.server_.StartRead(&relay.request_);
    }
    void OnReadDone(bool ok) override {
      if (ok) relay.server_.StartWrite(&relay.response_);
    }
    void OnDone(const grpc::Status& status) override { relay.ClientDone(status); }
    Relay& relay;
  };

  // Server-side reactions touch the client side only while it is not done. The lock is
  // recursive because a client operation may run client reactions inline on this thread.
  void RequestRead(bool ok) {
    std::lock_guard lock(mu_);
    if (client_done_) return;
    if (ok) {
      client_.StartWrite(&request_);
    } else {
      client_.StartWritesDone();
    }
  }

  void ResponseWritten(bool ok) {
    std::lock_guard lock(mu_);
    if (client_done_) return;
    if (ok) {
      client_.StartRead(&response_);
    } else {
      context_.TryCancel();
    }
  }

  void ClientDone(const grpc::Status& status) {
    {
      std::lock_guard lock(mu_);
      client_done_ = true;
    }
    server_.Finish(status);
  }

  ServerSide server_;
  ClientSide client_;
  grpc::ClientContext context_;
  Bytes request_;
  Bytes response_;
  std::recursive_mutex mu_;
  bool client_done_ = false;
};

}  // namespace

void ReflectionV1Service::SetChannel(std::shared_ptr<grpc::Channel> channel) {
  stub_ = std::make_unique<grpc::GenericStub>(std::move(channel));
}

grpc::ServerBidiReactor<Bytes, Bytes>* ReflectionV1Service::ServerReflectionInfo(
    grpc::CallbackServerContext* /*context*/) {
  return (new Relay(*stub_))->server();
}

}  // namespace vantle::plugin

#include "internal/protocol/provider_service.h"

#include <utility>

#include "internal/protocol/call_reactor.h"
#include "internal/protocol/data_source_proto.h"
#include "internal/protocol/downstream.h"
#include "internal/protocol/ephemeral_resource_proto.h"
#include "internal/protocol/provider_proto.h"
#include "internal/protocol/stop_source.h"
#include "internal/protocol/unsupported_proto.h"
#include "internal/protocol/workers.h"
#include "tfplugin6.grpc.pb.h"

namespace vantle::protocol {

using grpc::CallbackServerContext;
using grpc::ServerUnaryReactor;
namespace pb = tfplugin6;

// Every handler has one shape: Serve enriches the call and logs "Received request"; the body
// converts the request from the wire, calls downstream (logged by CallDownstream) and converts
// the answer back; Run then logs "Served request" and finishes the call.
class ProviderService::Handlers final : public pb::Provider::CallbackService {
 public:
  Handlers(framework::ProviderHost& host, std::string provider_address)
      : downstream_(host), provider_address_(std::move(provider_address)) {}

  void StopAll() { stop_.StopForever(); }

  ServerUnaryReactor* GetMetadata(CallbackServerContext*, const pb::GetMetadataCall::Request*,
                                  pb::GetMetadataCall::Response* resp) override {
    return Serve({.rpc = "GetMetadata"}, Runs::kInline, [this, resp](CallReactor& reactor) {
      auto response =
          reactor.CallDownstream([&] { return downstream_.GetMetadata(reactor.context()); });
      ToProto(response, resp);
    });
  }

  ServerUnaryReactor* GetProviderSchema(CallbackServerContext*,
                                        const pb::GetProviderSchema::Request*,
                                        pb::GetProviderSchema::Response* resp) override {
    return Serve({.rpc = "GetProviderSchema"}, Runs::kInline, [this, resp](CallReactor& reactor) {
      auto response =
          reactor.CallDownstream([&] { return downstream_.GetProviderSchema(reactor.context()); });
      ToProto(response, resp);
    });
  }

  ServerUnaryReactor* ValidateProviderConfig(CallbackServerContext*,
                                             const pb::ValidateProviderConfig::Request* req,
                                             pb::ValidateProviderConfig::Response* resp) override {
    return Serve(
        {.rpc = "ValidateProviderConfig"}, Runs::kInline, [this, req, resp](CallReactor& reactor) {
          ValidateProviderConfigCall request = FromProto(*req);
          auto response = reactor.CallDownstream(
              [&] { return downstream_.ValidateProviderConfig(reactor.context(), request); });
          ToProto(response, resp);
        });
  }

  ServerUnaryReactor* ConfigureProvider(CallbackServerContext*,
                                        const pb::ConfigureProvider::Request* req,
                                        pb::ConfigureProvider::Response* resp) override {
    return Serve({.rpc = "ConfigureProvider"}, Runs::kInline,
                 [this, req, resp](CallReactor& reactor) {
                   ConfigureProviderCall request = FromProto(*req);
                   auto response = reactor.CallDownstream(
                       [&] { return downstream_.ConfigureProvider(reactor.context(), request); });
                   ToProto(response, resp);
                 });
  }

  ServerUnaryReactor* ValidateDataResourceConfig(
      CallbackServerContext*, const pb::ValidateDataResourceConfig::Request* req,
      pb::ValidateDataResourceConfig::Response* resp) override {
    return Serve({.rpc = "ValidateDataResourceConfig", .data_source_type = req->type_name()},
                 Runs::kInline, [this, req, resp](CallReactor& reactor) {
                   ValidateDataResourceConfigCall request = FromProto(*req);
                   auto response = reactor.CallDownstream([&] {
                     return downstream_.ValidateDataResourceConfig(reactor.context(), request);
                   });
                   ToProto(response, resp);
                 });
  }

  // A read may wait on the data source's server, so it runs on a worker thread.
  ServerUnaryReactor* ReadDataSource(CallbackServerContext*, const pb::ReadDataSource::Request* req,
                                     pb::ReadDataSource::Response* resp) override {
    return Serve({.rpc = "ReadDataSource", .data_source_type = req->type_name()}, Runs::kOnWorker,
                 [this, req, resp](CallReactor& reactor) {
                   ReadDataSourceCall request = FromProto(*req);
                   auto response = reactor.CallDownstream(
                       [&] { return downstream_.ReadDataSource(reactor.context(), request); });
                   ToProto(response, resp);
                 });
  }

  ServerUnaryReactor* ValidateResourceConfig(CallbackServerContext*,
                                             const pb::ValidateResourceConfig::Request* req,
                                             pb::ValidateResourceConfig::Response* resp) override {
    return UnknownResource("ValidateResourceConfig", req, resp);
  }
  ServerUnaryReactor* UpgradeResourceState(CallbackServerContext*,
                                           const pb::UpgradeResourceState::Request* req,
                                           pb::UpgradeResourceState::Response* resp) override {
    return UnknownResource("UpgradeResourceState", req, resp);
  }
  ServerUnaryReactor* ReadResource(CallbackServerContext*, const pb::ReadResource::Request* req,
                                   pb::ReadResource::Response* resp) override {
    return UnknownResource("ReadResource", req, resp);
  }
  ServerUnaryReactor* PlanResourceChange(CallbackServerContext*,
                                         const pb::PlanResourceChange::Request* req,
                                         pb::PlanResourceChange::Response* resp) override {
    return UnknownResource("PlanResourceChange", req, resp);
  }
  ServerUnaryReactor* ApplyResourceChange(CallbackServerContext*,
                                          const pb::ApplyResourceChange::Request* req,
                                          pb::ApplyResourceChange::Response* resp) override {
    return UnknownResource("ApplyResourceChange", req, resp);
  }
  ServerUnaryReactor* ImportResourceState(CallbackServerContext*,
                                          const pb::ImportResourceState::Request* req,
                                          pb::ImportResourceState::Response* resp) override {
    return UnknownResource("ImportResourceState", req, resp);
  }
  ServerUnaryReactor* MoveResourceState(CallbackServerContext*,
                                        const pb::MoveResourceState::Request* req,
                                        pb::MoveResourceState::Response* resp) override {
    return UnknownResource("MoveResourceState", req, resp);
  }

  ServerUnaryReactor* ValidateEphemeralResourceConfig(
      CallbackServerContext*, const pb::ValidateEphemeralResourceConfig::Request* req,
      pb::ValidateEphemeralResourceConfig::Response* resp) override {
    return ServeEphemeral("ValidateEphemeralResourceConfig", Runs::kInline, req, resp,
                          &Downstream::ValidateEphemeralResourceConfig);
  }

  // Opening may wait on the ephemeral resource's server, so it runs on a worker thread.
  ServerUnaryReactor* OpenEphemeralResource(CallbackServerContext*,
                                            const pb::OpenEphemeralResource::Request* req,
                                            pb::OpenEphemeralResource::Response* resp) override {
    return ServeEphemeral("OpenEphemeralResource", Runs::kOnWorker, req, resp,
                          &Downstream::OpenEphemeralResource);
  }

  ServerUnaryReactor* RenewEphemeralResource(CallbackServerContext*,
                                             const pb::RenewEphemeralResource::Request* req,
                                             pb::RenewEphemeralResource::Response* resp) override {
    return ServeEphemeral("RenewEphemeralResource", Runs::kInline, req, resp,
                          &Downstream::RenewEphemeralResource);
  }

  ServerUnaryReactor* CloseEphemeralResource(CallbackServerContext*,
                                             const pb::CloseEphemeralResource::Request* req,
                                             pb::CloseEphemeralResource::Response* resp) override {
    return ServeEphemeral("CloseEphemeralResource", Runs::kInline, req, resp,
                          &Downstream::CloseEphemeralResource);
  }

  ServerUnaryReactor* GetFunctions(CallbackServerContext*, const pb::GetFunctions::Request*,
                                   pb::GetFunctions::Response* resp) override {
    return Serve({.rpc = "GetFunctions"}, Runs::kInline, [this, resp](CallReactor& reactor) {
      auto response = reactor.CallDownstream([&] { return downstream_.GetFunctions(); });
      ToProto(response, resp);
    });
  }

  ServerUnaryReactor* CallFunction(CallbackServerContext*, const pb::CallFunction::Request* req,
                                   pb::CallFunction::Response* resp) override {
    return Serve({.rpc = "CallFunction"}, Runs::kInline, [this, req, resp](CallReactor& reactor) {
      CallFunctionCall request = FromProto(*req);
      auto response = reactor.CallDownstream([&] { return downstream_.CallFunction(request); });
      ToProto(response, resp);
    });
  }

  // Fires the calls in flight (this one included, harmlessly) and lets later calls run normally.
  ServerUnaryReactor* StopProvider(CallbackServerContext*, const pb::StopProvider::Request*,
                                   pb::StopProvider::Response* resp) override {
    return Serve({.rpc = "StopProvider"}, Runs::kInline, [this, resp](CallReactor& reactor) {
      auto response = reactor.CallDownstream([&] {
        stop_.Stop();
        return StopProviderAnswer{};
      });
      ToProto(response, resp);
    });
  }

 private:
  enum class Runs { kInline, kOnWorker };

  template <class Body>
  ServerUnaryReactor* Serve(const CallInfo& info, Runs runs, Body body) {
    auto* reactor = new CallReactor(provider_address_, stop_, info);
    if (runs == Runs::kInline) {
      reactor->Run(body);
    } else if (std::error_code no_thread =
                   workers_.Post([reactor, body]() mutable { reactor->Run(body); })) {
      // Still answered, and so freed: the body runs here and the call refuses to go downstream.
      reactor->RefuseForWantOfThread(no_thread);
      reactor->Run(body);
    }
    // gRPC sets the reactor up only after this returns, so it is still alive even if finished.
    return reactor;
  }

  template <class Request, class Response>
  ServerUnaryReactor* UnknownResource(std::string_view rpc, const Request* req, Response* resp) {
    return Serve({.rpc = rpc}, Runs::kInline, [this, req, resp](CallReactor& reactor) {
      TypeNameCall request = TypeNameFromProto(*req);
      auto response = reactor.CallDownstream([&] { return downstream_.UnknownResource(request); });
      ToProto(response, resp);
    });
  }

  // The calls about an ephemeral resource, all of one shape, their lines naming its type.
  template <class Request, class Response, class PlainCall, class Answer>
  ServerUnaryReactor* ServeEphemeral(std::string_view rpc, Runs runs, const Request* req,
                                     Response* resp,
                                     Answer (Downstream::*downstream)(const framework::CallContext&,
                                                                      const PlainCall&)) {
    return Serve({.rpc = rpc, .ephemeral_resource_type = req->type_name()}, runs,
                 [this, req, resp, downstream](CallReactor& reactor) {
                   PlainCall request = FromProto(*req);
                   auto response = reactor.CallDownstream(
                       [&] { return (downstream_.*downstream)(reactor.context(), request); });
                   ToProto(response, resp);
                 });
  }

  Downstream downstream_;
  const std::string provider_address_;
  StopSource stop_;
  // Last: destroyed first, so no worker runs once the rest is gone.
  Workers workers_;
};

ProviderService::ProviderService(std::unique_ptr<framework::ProviderHost> host,
                                 std::string provider_address)
    : host_(std::move(host)),
      handlers_(std::make_unique<Handlers>(*host_, std::move(provider_address))) {}

ProviderService::~ProviderService() = default;

grpc::Service* ProviderService::Service() { return handlers_.get(); }

void ProviderService::StopAll() { handlers_->StopAll(); }

}  // namespace vantle::protocol

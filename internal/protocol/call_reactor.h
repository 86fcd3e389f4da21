// One protocol call in flight: the gRPC reactor that answers it, its cancellation signal and its
// share of the protocol layer's log lines. A CallReactor deletes itself once gRPC is done with it.
// Its body runs on one thread at a time; OnCancel and StopProvider may fire its signal from any
// thread.
#pragma once

#include <grpcpp/support/server_callback.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "internal/cancel/signal.h"
#include "internal/framework/call_context.h"
#include "internal/framework/diagnostics.h"
#include "internal/logging/logger.h"
#include "internal/protocol/stop_source.h"

namespace vantle::protocol {

// What the log lines say about a call, besides its fresh request id.
struct CallInfo {
  std::string_view rpc;  // "ReadDataSource"
  // Set on calls about a data source.
  std::optional<std::string_view> data_source_type = std::nullopt;
  // Set on calls about an ephemeral resource.
  std::optional<std::string_view> ephemeral_resource_type = std::nullopt;
};

class CallReactor final : public grpc::ServerUnaryReactor {
 public:
  // Enriches the call (request id, log fields, a signal linked to `stop`) and logs
  // "Received request".
  CallReactor(std::string_view provider_address, StopSource& stop, const CallInfo& info);

  // What the framework receives with every operation of this call: its signal, and the
  // provider's logger with the call's fields.
  const framework::CallContext& context() const { return context_; }

  // Runs `body`, which fills the response, then logs "Served request" and finishes the call.
  // The call may be deleted as soon as this returns. Nothing is thrown into gRPC: a body that
  // throws fails the call with INTERNAL instead of ending the process.
  template <class Body>
  void Run(Body& body) noexcept {
    Finish(RunBody(body));
  }

  // For a call that needed a thread of its own and could not get one (`cause`): it then answers
  // without going downstream, CallDownstream returning an answer that holds only an error saying
  // so. Allocates nothing. REQUIRES: the call's downstream answer carries diagnostics.
  void RefuseForWantOfThread(std::error_code cause) noexcept { no_thread_ = cause; }

  // Calls the provider-facing side through `downstream` with its log lines around it: "Sending
  // request downstream", then "Received downstream response" with the duration and the counts
  // of the response's diagnostics, and one "Response contains error diagnostic" per error.
  template <class Downstream>
  auto CallDownstream(Downstream downstream) {
    if constexpr (requires(decltype(downstream()) answer) { answer.diagnostics; }) {
      if (no_thread_) {
        decltype(downstream()) refused{};
        refused.diagnostics.Append(NoThreadDiagnostic());
        LogErrorDiagnostics(refused.diagnostics);
        return refused;
      }
    }
    LogSendingDownstream();
    const auto start = std::chrono::steady_clock::now();
    auto response = downstream();
    if constexpr (requires { response.diagnostics; }) {
      LogDownstreamResponse(start, &response.diagnostics);
    } else {
      LogDownstreamResponse(start, nullptr);
    }
    return response;
  }

 private:
  CallReactor(StopSource& stop, std::string_view rpc, const std::vector<logging::Field>& fields);
  ~CallReactor() override = default;
  void OnCancel() override;
  void OnDone() override;

  template <class Body>
  grpc::Status RunBody(Body& body) noexcept {
    try {
      body(*this);
    } catch (const std::exception& e) {
      return Failed(e.what());
    } catch (...) {
      return Failed("unknown exception");
    }
    return grpc::Status::OK;
  }
  // INTERNAL with `what` (a shorter text when there is no memory for it).
  static grpc::Status Failed(const char* what) noexcept;
  void Finish(grpc::Status status) noexcept;
  void LogSendingDownstream();
  void LogDownstreamResponse(std::chrono::steady_clock::time_point start,
                             const framework::Diagnostics* diagnostics);
  // One "Response contains error diagnostic" per error of `diagnostics`.
  void LogErrorDiagnostics(const framework::Diagnostics& diagnostics);
  framework::Diagnostic NoThreadDiagnostic() const;

  cancel::SignalPtr signal_;
  cancel::Signal::Registration stop_link_;
  framework::CallContext context_;
  logging::Logger log_;
  const std::string_view rpc_;
  std::optional<std::error_code> no_thread_;  // set by RefuseForWantOfThread
};

}  // namespace vantle::protocol

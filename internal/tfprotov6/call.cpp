/*
 * Carries one unary gRPC call from its arrival to its own deletion, with trace logging on the way.
 * Construction makes a cancel signal, ties it to the given stop source and puts it in the call's
 * context. A client's cancellation and the end of the call both fire that same signal. Every log
 * line goes through one logger that holds the call's identifying fields.
 */
#include "internal/tfprotov6/call.h"

#include <cstdint>
#include <vector>

#include "internal/tfprotov6/request_id.h"

namespace vantle::tfprotov6 {
namespace {

constexpr std::string_view kProtocolVersion = "6.7";

logging::Logger CallLogger(std::string_view provider_address, const CallInfo& info) {
  std::vector<logging::Field> fields = {
      {"tf_provider_addr", provider_address},
      {"tf_req_id", NewRequestId()},
      {"tf_rpc", info.rpc},
  };
  if (info.data_source_type) fields.emplace_back("tf_data_source_type", *info.data_source_type);
  if (info.ephemeral_resource_type) {
    fields.emplace_back("tf_ephemeral_resource_type", *info.ephemeral_resource_type);
  }
  fields.emplace_back("tf_proto_version", kProtocolVersion);
  return logging::Logger(logging::Module::kSdkProto).With(fields);
}

}  // namespace

// `signal_` must be declared before `stop_link_` and `context_`: members are initialised in
// declaration order, and both read it.
Call::Call(std::string_view provider_address, StopSource& stop, const CallInfo& info)
    : signal_(cancel::Signal::Make()),
      stop_link_(stop.Link(signal_)),
      context_{signal_},
      log_(CallLogger(provider_address, info)) {
  log_.Log(logging::Level::kTrace, "Received request");
}

void Call::OnCancel() { signal_->Cancel(); }

// gRPC calls this last, so a Call must come from `new` and nobody else may delete it.
void Call::OnDone() { delete this; }

void Call::Finish(const grpc::Status& status) {
  log_.Log(logging::Level::kTrace, "Served request");
  // The call is over: whatever still waits on its signal lets go.
  signal_->Cancel();
  // Must stay the last step: OnDone may run on another thread as soon as this is called and delete
  // the object.
  ServerUnaryReactor::Finish(status);
}

void Call::LogSendingDownstream() {
  log_.Log(logging::Level::kTrace, "Sending request downstream");
}

void Call::LogDownstreamResponse(std::chrono::steady_clock::time_point start,
                                 const framework::Diagnostics* diagnostics) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The cast drops fractions: 1.9 ms is logged as 1.
  const int64_t duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Without diagnostics both counts are logged as 0.
  const auto errors = diagnostics ? diagnostics->ErrorsCount() : 0;
  const auto warnings = diagnostics ? diagnostics->WarningsCount() : 0;
  log_.Log(logging::Level::kTrace, "Received downstream response",
           {{"diagnostic_error_count", errors},
            {"diagnostic_warning_count", warnings},
            {"tf_req_duration_ms", duration_ms}});
  if (diagnostics == nullptr) return;
  for (const framework::Diagnostic& diagnostic : *diagnostics) {
    if (diagnostic.severity != framework::Severity::kError) continue;
    log_.Log(logging::Level::kError, "Response contains error diagnostic",
             {{"diagnostic_detail", diagnostic.detail},
              {"diagnostic_severity", "ERROR"},
              {"diagnostic_summary", diagnostic.summary}});
  }
}

}  // namespace vantle::tfprotov6

/*
 * Carries one unary protocol call from arrival to deletion, tracing its stages in the log. The
 * constructor builds the log fields and links a cancellation signal to the stop source; Run then
 * executes the body and ends in Finish, which fires the signal and answers gRPC, after which
 * OnDone deletes the object. A call refused for want of a thread gets the diagnostic built here in
 * place of a downstream answer.
 */
#include "internal/protocol/call_reactor.h"

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "internal/protocol/request_id.h"

namespace vantle::protocol {
namespace {

constexpr std::string_view kProtocolVersion = "6.7";

// What every line about the call carries, the protocol layer's and the provider's own.
std::vector<logging::Field> CallFields(std::string_view provider_address, const CallInfo& info) {
  std::vector<logging::Field> fields = {
      {"tf_provider_addr", provider_address},
      {"tf_req_id", NewRequestId()},
      {"tf_rpc", info.rpc},
  };
  if (info.data_source_type) fields.emplace_back("tf_data_source_type", *info.data_source_type);
  if (info.ephemeral_resource_type) {
    fields.emplace_back("tf_ephemeral_resource_type", *info.ephemeral_resource_type);
  }
  return fields;
}

}  // namespace

// The fields are built once and handed to the private constructor, so that the provider's logger
// and the protocol layer's carry the same tf_req_id; building them for each logger would draw two
// ids.
CallReactor::CallReactor(std::string_view provider_address, StopSource& stop, const CallInfo& info)
    : CallReactor(stop, info.rpc, CallFields(provider_address, info)) {}

// Members are initialized in the order of their declaration: signal_ has to stay first, because
// stop_link_ and context_ are made from it.
CallReactor::CallReactor(StopSource& stop, std::string_view rpc,
                         const std::vector<logging::Field>& fields)
    : signal_(cancel::Signal::Make()),
      stop_link_(stop.Link(signal_)),
      context_{signal_, logging::Logger(logging::Module::kProvider).With(fields)},
      log_(logging::Logger(logging::Module::kSdkProto)
               .With(fields)
               .With({{"tf_proto_version", kProtocolVersion}})),
      rpc_(rpc) {
  log_.Log(logging::Level::kTrace, "Received request");
}

// Only fires the signal: the body still runs to its end, and Finish still gives gRPC the answer it
// needs before OnDone can come.
void CallReactor::OnCancel() { signal_->Cancel(); }

void CallReactor::OnDone() { delete this; }

grpc::Status CallReactor::Failed(const char* what) noexcept {
  try {
    return grpc::Status(grpc::StatusCode::INTERNAL, what);
  } catch (const std::bad_alloc&) {
    return grpc::Status(grpc::StatusCode::INTERNAL, "out of memory");  // short: no allocation
  }
}

void CallReactor::Finish(grpc::Status status) noexcept {
  try {
    log_.Log(logging::Level::kTrace, "Served request");
  } catch (const std::exception&) {
    // A log line that cannot be written is no reason to leave the call unanswered.
  }
  // The call is over: whatever still waits on its signal lets go. Its callbacks allocate nothing.
  signal_->Cancel();
  // Has to come last: from here on gRPC may run OnDone, which deletes this object, so no member
  // may be touched afterwards.
  ServerUnaryReactor::Finish(std::move(status));
}

void CallReactor::LogSendingDownstream() {
  log_.Log(logging::Level::kTrace, "Sending request downstream");
}

void CallReactor::LogDownstreamResponse(std::chrono::steady_clock::time_point start,
                                        const framework::Diagnostics* diagnostics) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const int64_t duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // An answer without a diagnostics field, such as GetFunctionsAnswer, comes with a null pointer
  // and is logged with both counts 0.
  const auto errors = diagnostics ? diagnostics->ErrorsCount() : 0;
  const auto warnings = diagnostics ? diagnostics->WarningsCount() : 0;
  log_.Log(logging::Level::kTrace, "Received downstream response",
           {{"diagnostic_error_count", errors},
            {"diagnostic_warning_count", warnings},
            {"tf_req_duration_ms", duration_ms}});
  if (diagnostics != nullptr) LogErrorDiagnostics(*diagnostics);
}

void CallReactor::LogErrorDiagnostics(const framework::Diagnostics& diagnostics) {
  for (const framework::Diagnostic& diagnostic : diagnostics) {
    if (diagnostic.severity != framework::Severity::kError) continue;
    log_.Log(logging::Level::kError, "Response contains error diagnostic",
             {{"diagnostic_detail", diagnostic.detail},
              {"diagnostic_severity", "ERROR"},
              {"diagnostic_summary", diagnostic.summary}});
  }
}

// Reads no_thread_ unchecked, so it may run only after RefuseForWantOfThread, which CallDownstream
// tests first.
framework::Diagnostic CallReactor::NoThreadDiagnostic() const {
  framework::Diagnostic refusal;
  refusal.summary = "Unable to Run Call";
  refusal.detail = "The provider could not start a thread for " + std::string(rpc_) + ": " +
                   no_thread_->message() +
                   ". The call did nothing; it may succeed when tried again.";
  return refusal;
}

}  // namespace vantle::protocol

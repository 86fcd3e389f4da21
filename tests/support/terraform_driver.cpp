/*
 * Starts a provider process, talks to it over gRPC and turns its answers into values and
 * diagnostics a test can inspect. Launch must succeed first: it leaves the process, channel and
 * stub in the driver, and the later calls go through them. A configuration value is encoded to
 * msgpack under the block's object type, sent with a deadline, and an answered block is decoded
 * under the same type. Failures reach the caller in two ways: calls that return only diagnostics
 * turn a failed RPC into an error diagnostic, while Read and Open hand back the gRPC status
 * itself.
 */
#include "tests/support/terraform_driver.h"

#include "internal/protocol/msgpack_value.h"
#include "plugin.grpc.pb.h"

namespace vantle::testsupport {
namespace {

using framework::Type;
using framework::Value;

// The deadline is a point in time fixed here, so the limit starts running when the context is
// made, not when the call is sent. A ClientContext serves one RPC only, hence a new one for each
// call.
std::unique_ptr<grpc::ClientContext> ContextWithDeadline(std::chrono::milliseconds limit) {
  auto context = std::make_unique<grpc::ClientContext>();
  context->set_deadline(std::chrono::system_clock::now() + limit);
  return context;
}

void SetMsgpack(const Value& value, tfplugin6::DynamicValue* out) {
  std::string bytes;
  protocol::EncodeMsgpack(value, bytes);
  out->set_msgpack(std::move(bytes));
}

std::vector<tfplugin6::Diagnostic> ToVector(
    const google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>& diagnostics) {
  return {diagnostics.begin(), diagnostics.end()};
}

// Built with ERROR severity so that a failure found on the client side travels in the same list as
// the provider's own diagnostics.
tfplugin6::Diagnostic Failure(std::string summary, std::string detail) {
  tfplugin6::Diagnostic failure;
  failure.set_severity(tfplugin6::Diagnostic::ERROR);
  failure.set_summary(std::move(summary));
  failure.set_detail(std::move(detail));
  return failure;
}

// Keeps only the message; the status code is lost to callers that get diagnostics alone.
tfplugin6::Diagnostic TransportFailure(const grpc::Status& status) {
  return Failure("transport failure", status.error_message());
}

// `value` decoded as a vantle_secrets block into `out`; a diagnostic in `diagnostics` when it does
// not decode.
void DecodeBlock(const tfplugin6::DynamicValue& value, std::optional<Value>* out,
                 std::vector<tfplugin6::Diagnostic>* diagnostics) {
  // The bytes are read against the block's type. On failure `out` is left as it was, so an
  // undecodable answer shows as an absent value plus one more diagnostic.
  auto decoded = protocol::DecodeMsgpack(value.msgpack(), SecretsBlockType());
  if (decoded.ok()) {
    *out = *std::move(decoded);
  } else {
    diagnostics->push_back(Failure("undecodable block", std::string(decoded.status().message())));
  }
}

// One call of `method` that answers only diagnostics, with a 30 s deadline.
template <class Request, class Response>
std::vector<tfplugin6::Diagnostic> DiagnosticsOf(
    tfplugin6::Provider::Stub& stub,
    grpc::Status (tfplugin6::Provider::Stub::*method)(grpc::ClientContext*, const Request&,
                                                      Response*),
    const Request& request) {
  // Request and Response are deduced from the method pointer, so a caller names just the stub
  // method and passes a matching request.
  Response response;
  auto context = ContextWithDeadline(std::chrono::seconds(30));
  grpc::Status status = (stub.*method)(context.get(), request, &response);
  if (!status.ok()) return {TransportFailure(status)};
  return ToVector(response.diagnostics());
}

// Works for any request message that has both a type_name and a config field.
template <class Request>
Request BlockRequest(const Value& config) {
  Request request;
  request.set_type_name("vantle_secrets");
  SetMsgpack(config, request.mutable_config());
  return request;
}

template <class Request>
Request TypeNameRequest(const std::string& type_name) {
  Request request;
  request.set_type_name(type_name);
  return request;
}

}  // namespace

// ToConfig fills this type by position, so a change to the attributes here needs the same change
// there.
Type SecretsBlockType() {
  return Type::Object({{"environment", Type::String()},
                       {"folder", Type::String()},
                       {"include_root", Type::Bool()},
                       {"project", Type::String()},
                       {"values", Type::Map(Type::String())}});
}

// Values stand in the order of the type's attributes, not of the struct's fields. A default block
// gives "prod", null, null, "web-app", null.
Value SecretsBlock::ToConfig() const {
  return Value::Object(SecretsBlockType(), {environment, folder, include_root, project,
                                            Value::Null(Type::Map(Type::String()))});
}

// An early return destroys the partly built driver, and any process it already holds with it.
// `error` is written only on the failing paths.
std::unique_ptr<TerraformDriver> TerraformDriver::Launch(
    const std::string& tmpdir, const std::map<std::string, std::string>& extra, std::string& error,
    const std::string& binary, const LaunchOptions& options) {
  std::unique_ptr<TerraformDriver> driver(new TerraformDriver());
  // Kept in the driver because it is needed twice: its certificate goes into the child's
  // environment now, and certificate and key together open the channel later.
  driver->client_identity_ = MakeSelfSigned("localhost", "P-521");
  auto environment = TerraformEnvironment(tmpdir, extra);
  // Assigned after `extra` has been passed in, so it replaces any PLUGIN_CLIENT_CERT given there;
  // the child must expect the certificate the channel will present.
  environment["PLUGIN_CLIENT_CERT"] = driver->client_identity_.cert_pem;
  // Taken after the key is generated, so that work does not count towards the time to handshake.
  const auto started = std::chrono::steady_clock::now();
  driver->process_ = PluginProcess::Start(environment, binary, {}, options);
  if (!driver->process_) {
    error = "cannot start " + binary;
    return nullptr;
  }
  auto handshake = driver->process_->ReadHandshake();
  driver->time_to_handshake_ = std::chrono::steady_clock::now() - started;
  // A handshake line without a server certificate counts as a failure too, since the channel is
  // meant to use mutual TLS.
  if (!handshake || handshake->server_certificate().empty()) {
    error = "no handshake with a server certificate; stderr:\n" + driver->process_->Stderr();
    return nullptr;
  }
  driver->handshake_ = *handshake;
  driver->channel_ = PluginProcess::Connect(driver->handshake_, &driver->client_identity_);
  driver->stub_ = tfplugin6::Provider::NewStub(driver->channel_);
  return driver;
}

std::vector<tfplugin6::Diagnostic> TerraformDriver::Configure(
    const std::optional<std::string>& endpoint, const std::optional<std::string>& token) {
  // An absent attribute becomes a typed null, which differs from a present but empty string.
  auto attribute = [](const std::optional<std::string>& text) {
    return text ? Value::String(*text) : Value::Null(Type::String());
  };
  Value config =
      Value::Object(Type::Object({{"endpoint", Type::String()}, {"token", Type::String()}}),
                    {attribute(endpoint), attribute(token)});
  tfplugin6::ConfigureProvider::Request request;
  request.set_terraform_version("1.10.0");
  SetMsgpack(config, request.mutable_config());
  tfplugin6::ConfigureProvider::Response response;
  auto context = ContextWithDeadline(std::chrono::seconds(30));
  grpc::Status status = stub_->ConfigureProvider(context.get(), request, &response);
  if (!status.ok()) return {TransportFailure(status)};
  return ToVector(response.diagnostics());
}

std::vector<tfplugin6::Diagnostic> TerraformDriver::Validate(const Value& config) {
  return DiagnosticsOf(*stub_, &tfplugin6::Provider::Stub::ValidateDataResourceConfig,
                       BlockRequest<tfplugin6::ValidateDataResourceConfig::Request>(config));
}

ReadResult TerraformDriver::Read(const Value& config, std::chrono::milliseconds deadline) {
  // Encoded before the context is made, so encoding does not use up the caller's deadline.
  auto request = BlockRequest<tfplugin6::ReadDataSource::Request>(config);
  tfplugin6::ReadDataSource::Response response;
  auto context = ContextWithDeadline(deadline);
  ReadResult result;
  // The status is kept apart from the diagnostics, so a test can tell an expired deadline from a
  // provider error. An empty diagnostics list alone does not mean the call succeeded.
  result.status = stub_->ReadDataSource(context.get(), request, &response);
  result.diagnostics = ToVector(response.diagnostics());
  // Must follow the assignment above: DecodeBlock appends to the diagnostics, and assigning
  // afterwards would drop its entry.
  if (response.has_state()) DecodeBlock(response.state(), &result.state, &result.diagnostics);
  return result;
}

std::vector<tfplugin6::Diagnostic> TerraformDriver::ValidateEphemeral(const Value& config) {
  return DiagnosticsOf(*stub_, &tfplugin6::Provider::Stub::ValidateEphemeralResourceConfig,
                       BlockRequest<tfplugin6::ValidateEphemeralResourceConfig::Request>(config));
}

OpenResult TerraformDriver::Open(const Value& config, std::chrono::milliseconds deadline) {
  auto request = BlockRequest<tfplugin6::OpenEphemeralResource::Request>(config);
  auto context = ContextWithDeadline(deadline);
  OpenResult result;
  // Received straight into the result, so the raw message stays available beside its decoded form.
  result.status = stub_->OpenEphemeralResource(context.get(), request, &result.response);
  result.diagnostics = ToVector(result.response.diagnostics());
  if (result.response.has_result()) {
    DecodeBlock(result.response.result(), &result.result, &result.diagnostics);
  }
  return result;
}

std::vector<tfplugin6::Diagnostic> TerraformDriver::Renew(const std::string& type_name) {
  return DiagnosticsOf(*stub_, &tfplugin6::Provider::Stub::RenewEphemeralResource,
                       TypeNameRequest<tfplugin6::RenewEphemeralResource::Request>(type_name));
}

std::vector<tfplugin6::Diagnostic> TerraformDriver::Close(const std::string& type_name) {
  return DiagnosticsOf(*stub_, &tfplugin6::Provider::Stub::CloseEphemeralResource,
                       TypeNameRequest<tfplugin6::CloseEphemeralResource::Request>(type_name));
}

// Transport errors share the returned string with the provider's own error text; the prefix tells
// them apart. The process is not waited for here.
std::string TerraformDriver::Stop() {
  tfplugin6::StopProvider::Request request;
  tfplugin6::StopProvider::Response response;
  auto context = ContextWithDeadline(std::chrono::seconds(30));
  grpc::Status status = stub_->StopProvider(context.get(), request, &response);
  return status.ok() ? response.error() : "transport failure: " + status.error_message();
}

// The exit status is the outcome, not the RPC's. `limit` starts only after the call returns, so
// with the defaults this may block for about 20 s: 10 for the call and 10 for the exit.
std::optional<int> TerraformDriver::Shutdown(std::chrono::milliseconds limit) {
  ::plugin::Empty request, response;
  auto context = ContextWithDeadline(std::chrono::seconds(10));
  // The server stops at once, so the call itself may end with a transport error.
  (void)::plugin::GRPCController::NewStub(channel_)->Shutdown(context.get(), request, &response);
  return process_->WaitForExit(limit);
}

// Severity is not shown, so warnings and errors look alike. Each entry ends in a newline, and an
// empty list gives an empty string.
std::string DescribeDiagnostics(const std::vector<tfplugin6::Diagnostic>& diagnostics) {
  std::string text;
  for (const auto& d : diagnostics) text += d.summary() + ": " + d.detail() + "\n";
  return text;
}

}  // namespace vantle::testsupport

#include "tests/support/terraform_driver.h"

#include "internal/tfprotov6/msgpack_value.h"
#include "plugin.grpc.pb.h"

namespace vantle::testsupport {
namespace {

using framework::Type;
using framework::Value;

std::unique_ptr<grpc::ClientContext> ContextWithDeadline(std::chrono::milliseconds limit) {
  auto context = std::make_unique<grpc::ClientContext>();
  context->set_deadline(std::chrono::system_clock::now() + limit);
  return context;
}

void SetMsgpack(const Value& value, tfplugin6::DynamicValue* out) {
  std::string bytes;
  tfprotov6::EncodeMsgpack(value, bytes);
  out->set_msgpack(std::move(bytes));
}

std::vector<tfplugin6::Diagnostic> ToVector(
    const google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>& diagnostics) {
  return {diagnostics.begin(), diagnostics.end()};
}

tfplugin6::Diagnostic TransportFailure(const grpc::Status& status) {
  tfplugin6::Diagnostic failure;
  failure.set_severity(tfplugin6::Diagnostic::ERROR);
  failure.set_summary("transport failure");
  failure.set_detail(status.error_message());
  return failure;
}

}  // namespace

Type SecretsBlockType() {
  return Type::Object({{"environment", Type::String()},
                       {"folder", Type::String()},
                       {"include_root", Type::Bool()},
                       {"project", Type::String()},
                       {"values", Type::Map(Type::String())}});
}

Value SecretsBlock::ToConfig() const {
  return Value::Object(SecretsBlockType(), {environment, folder, include_root, project,
                                            Value::Null(Type::Map(Type::String()))});
}

std::unique_ptr<TerraformDriver> TerraformDriver::Launch(
    const std::string& tmpdir, const std::map<std::string, std::string>& extra, std::string& error,
    const std::string& binary) {
  std::unique_ptr<TerraformDriver> driver(new TerraformDriver());
  driver->client_identity_ = MakeSelfSigned("localhost", "P-521");
  auto environment = TerraformEnvironment(tmpdir, extra);
  environment["PLUGIN_CLIENT_CERT"] = driver->client_identity_.cert_pem;
  const auto started = std::chrono::steady_clock::now();
  driver->process_ = PluginProcess::Start(environment, binary);
  if (!driver->process_) {
    error = "cannot start " + binary;
    return nullptr;
  }
  auto handshake = driver->process_->ReadHandshake();
  driver->time_to_handshake_ = std::chrono::steady_clock::now() - started;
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
  tfplugin6::ValidateDataResourceConfig::Request request;
  request.set_type_name("vantle_secrets");
  SetMsgpack(config, request.mutable_config());
  tfplugin6::ValidateDataResourceConfig::Response response;
  auto context = ContextWithDeadline(std::chrono::seconds(30));
  grpc::Status status = stub_->ValidateDataResourceConfig(context.get(), request, &response);
  if (!status.ok()) return {TransportFailure(status)};
  return ToVector(response.diagnostics());
}

ReadResult TerraformDriver::Read(const Value& config, std::chrono::milliseconds deadline) {
  tfplugin6::ReadDataSource::Request request;
  request.set_type_name("vantle_secrets");
  SetMsgpack(config, request.mutable_config());
  tfplugin6::ReadDataSource::Response response;
  auto context = ContextWithDeadline(deadline);
  ReadResult result;
  result.status = stub_->ReadDataSource(context.get(), request, &response);
  result.diagnostics = ToVector(response.diagnostics());
  if (response.has_state()) {
    auto decoded = tfprotov6::DecodeMsgpack(response.state().msgpack(), SecretsBlockType());
    if (decoded.ok()) {
      result.state = std::move(decoded.value);
    } else {
      tfplugin6::Diagnostic undecodable;
      undecodable.set_severity(tfplugin6::Diagnostic::ERROR);
      undecodable.set_summary("undecodable state");
      undecodable.set_detail(decoded.error);
      result.diagnostics.push_back(undecodable);
    }
  }
  return result;
}

std::string TerraformDriver::Stop() {
  tfplugin6::StopProvider::Request request;
  tfplugin6::StopProvider::Response response;
  auto context = ContextWithDeadline(std::chrono::seconds(30));
  grpc::Status status = stub_->StopProvider(context.get(), request, &response);
  return status.ok() ? response.error() : "transport failure: " + status.error_message();
}

std::optional<int> TerraformDriver::Shutdown(std::chrono::milliseconds limit) {
  ::plugin::Empty request, response;
  auto context = ContextWithDeadline(std::chrono::seconds(10));
  // The server stops at once, so the call itself may end with a transport error.
  (void)::plugin::GRPCController::NewStub(channel_)->Shutdown(context.get(), request, &response);
  return process_->WaitForExit(limit);
}

std::string DescribeDiagnostics(const std::vector<tfplugin6::Diagnostic>& diagnostics) {
  std::string text;
  for (const auto& d : diagnostics) text += d.summary() + ": " + d.detail() + "\n";
  return text;
}

}  // namespace vantle::testsupport

// An in-process gRPC server carrying the provider service over the test provider, a stub to call
// it, and helpers to build configurations.
#pragma once

#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "internal/framework/provider_host.h"
#include "internal/logging/output.h"
#include "internal/protocol/msgpack_value.h"
#include "internal/protocol/provider_service.h"
#include "tests/unit/protocol/test_provider.h"
#include "tfplugin6.grpc.pb.h"

namespace vantle::protocol::testing {

inline constexpr char kProviderAddress[] = "registry.example.com/tools/testprov";

class ProviderServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests that read the log lines capture them; the others keep them out of the test output.
    null_fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    logging::SetOutput(null_fd_);
    service_ = std::make_unique<ProviderService>(
        std::make_unique<framework::ProviderHost>(NewTestProvider(&tracker_)), kProviderAddress);
    grpc::ServerBuilder builder;
    builder.RegisterService(service_->Service());
    grpc_server_ = builder.BuildAndStart();
    stub_ = tfplugin6::Provider::NewStub(grpc_server_->InProcessChannel({}));
  }

  void TearDown() override {
    service_->StopAll();
    grpc_server_->Shutdown();
    grpc_server_->Wait();
    grpc_server_.reset();
    service_.reset();
    logging::SetOutput(STDERR_FILENO);
    ::close(null_fd_);
  }

  int null_fd_ = -1;

  WaitTracker tracker_;
  std::unique_ptr<ProviderService> service_;
  std::unique_ptr<grpc::Server> grpc_server_;
  std::unique_ptr<tfplugin6::Provider::Stub> stub_;
};

// The msgpack form of `value`, as Terraform would send it.
inline tfplugin6::DynamicValue Dynamic(const framework::Value& value) {
  tfplugin6::DynamicValue out;
  EncodeMsgpack(value, *out.mutable_msgpack());
  return out;
}

inline tfplugin6::DynamicValue RawMsgpack(std::string bytes) {
  tfplugin6::DynamicValue out;
  out.set_msgpack(std::move(bytes));
  return out;
}

inline framework::Type ProviderType() {
  using framework::Type;
  return Type::Object({{"endpoint", Type::String()}, {"token", Type::String()}});
}

inline framework::Value ProviderConfig(framework::Value endpoint, framework::Value token) {
  return framework::Value::Object(ProviderType(), {std::move(endpoint), std::move(token)});
}

inline framework::Type EchoType() {
  using framework::Type;
  return Type::Object({{"enabled", Type::Bool()},
                       {"name", Type::String()},
                       {"result", Type::String()},
                       {"tags", Type::Map(Type::String())}});
}

// An echo block with `name` set (null when empty) and the rest null.
inline framework::Value EchoConfig(const std::string& name) {
  using framework::Type;
  using framework::Value;
  return Value::Object(
      EchoType(),
      {Value::Null(Type::Bool()), name.empty() ? Value::Null(Type::String()) : Value::String(name),
       Value::Null(Type::String()), Value::Null(Type::Map(Type::String()))});
}

}  // namespace vantle::protocol::testing

// terraform-provider-vantle: Terraform starts this process and talks to it over the plugin
// protocol. The entry point wires the layers: the provider behind the framework's provider host,
// the host behind the protocol-6 provider service, and that service behind the plugin server.
// Started by hand, it prints its version (-version) or serves on its own for a debugger (-debug).
#include <cstdio>
#include <memory>
#include <string>

#include "internal/framework/provider_host.h"
#include "internal/logging/standard.h"
#include "internal/plugin/command_line.h"
#include "internal/plugin/serve.h"
#include "internal/protocol/provider_service.h"
#include "internal/provider/provider.h"

#ifndef VANTLE_VERSION
#define VANTLE_VERSION "dev"
#endif

namespace {

// The build version, handed to the provider factory.
constexpr const char* kVersion = VANTLE_VERSION;
constexpr const char* kProviderAddress = "registry.terraform.io/tools/vantle";

}  // namespace

int main(int argc, char** argv) {
  const vantle::plugin::Invocation invocation = vantle::plugin::ReadInvocation(argc, argv);
  if (invocation == vantle::plugin::Invocation::kVersion) {
    std::puts(kVersion);
    return 0;
  }
  auto provider_factory = vantle::provider::New(kVersion);
  vantle::plugin::ProtocolServiceFactory protocol_service_factory = [&provider_factory] {
    return std::make_unique<vantle::protocol::ProviderService>(
        std::make_unique<vantle::framework::ProviderHost>(provider_factory()), kProviderAddress);
  };
  vantle::plugin::ServeOptions options;
  options.address = kProviderAddress;
  options.debug = invocation == vantle::plugin::Invocation::kDebug;
  if (const absl::Status served = vantle::plugin::Serve(protocol_service_factory, options);
      !served.ok()) {
    vantle::logging::Fatal(std::string(served.message()));
  }
  return 0;
}

// terraform-provider-vantle: Terraform starts this process and talks to it over the plugin
// protocol; everything after the entry point belongs to the plugin server.
#include <memory>
#include <string_view>

#include "internal/logging/standard.h"
#include "internal/plugin/serve.h"
#include "tfplugin6.grpc.pb.h"

#ifndef VANTLE_VERSION
#define VANTLE_VERSION "dev"
#endif

namespace {

// The build version, handed to the provider factory.
constexpr std::string_view kVersion = VANTLE_VERSION;
constexpr std::string_view kProviderAddress = "registry.terraform.io/tools/vantle";

// Stand-in until the protocol-6 server is wired here: the generated service, which answers
// every call UNIMPLEMENTED and has nothing to cancel.
class UnimplementedProvider final : public vantle::plugin::ProviderServer {
 public:
  grpc::Service* Service() override { return &service_; }
  void StopAll() override {}

 private:
  tfplugin6::Provider::CallbackService service_;
};

}  // namespace

int main() {
  vantle::plugin::ProviderServerFactory factory = [] {
    return std::make_unique<UnimplementedProvider>();
  };
  vantle::plugin::ServeOptions options;
  options.address = std::string(kProviderAddress);
  if (const std::string error = vantle::plugin::Serve(factory, options); !error.empty()) {
    vantle::logging::Fatal(error);
  }
  return 0;
}

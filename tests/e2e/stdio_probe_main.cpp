// A stand-in provider for the end-to-end tests of plugin serving: its protocol service writes
// what it is asked to standard output and standard error (so forwarding can be observed), and its
// factory announces each call on descriptor 2. The first argument, when there is one, is either
// "-debug" (serve in debug mode) or the provider address, so that refused serving options can be
// exercised.
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal/logging/standard.h"
#include "internal/plugin/serve.h"
#include "internal/posix/write_all.h"
#include "printer.grpc.pb.h"

namespace {

using vantle::posix::WriteAll;

class PrinterService final : public vantle::testing::Printer::CallbackService {
  grpc::ServerUnaryReactor* Print(grpc::CallbackServerContext* context,
                                  const vantle::testing::PrintRequest* request,
                                  vantle::testing::PrintResponse* /*response*/) override {
    WriteAll(STDOUT_FILENO, request->out());
    WriteAll(STDERR_FILENO, request->err());
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }
};

class PrinterProtocolService final : public vantle::plugin::ProtocolService {
 public:
  grpc::Service* Service() override { return &service_; }
  void StopAll() override {}

 private:
  PrinterService service_;
};

}  // namespace

int main(int argc, char** argv) {
  vantle::plugin::ServeOptions options;
  options.address = "registry.terraform.io/tools/vantle";
  if (argc > 1 && std::string_view(argv[1]) == "-debug") {
    options.debug = true;
  } else if (argc > 1) {
    options.address = argv[1];
  }
  const vantle::plugin::ProtocolServiceFactory factory = [] {
    WriteAll(STDERR_FILENO, "probe factory called\n");
    return std::make_unique<PrinterProtocolService>();
  };
  if (const absl::Status served = vantle::plugin::Serve(factory, options); !served.ok()) {
    vantle::logging::Fatal(std::string(served.message()));
  }
  return 0;
}

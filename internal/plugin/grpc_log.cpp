#include "internal/plugin/grpc_log.h"

#include <grpc/support/log.h>

#include <exception>

#include "internal/logging/logger.h"

namespace vantle::plugin {
namespace {

// Called by gRPC's C core, through which nothing may be thrown: a line that cannot be written for
// want of memory is dropped.
void WriteGrpcLine(gpr_log_func_args* args) noexcept {
  if (args->severity != GPR_LOG_SEVERITY_ERROR) return;
  try {
    logging::Logger(logging::Module::kServer).Log(logging::Level::kError, args->message);
  } catch (const std::exception&) {
  }
}

}  // namespace

void RouteGrpcLogs() {
  gpr_set_log_function(WriteGrpcLine);
  gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
}

}  // namespace vantle::plugin

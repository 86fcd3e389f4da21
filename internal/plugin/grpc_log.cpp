#include "internal/plugin/grpc_log.h"

#include <grpc/support/log.h>

#include "internal/logging/logger.h"

namespace vantle::plugin {
namespace {

void WriteGrpcLine(gpr_log_func_args* args) {
  if (args->severity != GPR_LOG_SEVERITY_ERROR) return;
  logging::Logger(logging::Module::kServer).Log(logging::Level::kError, args->message);
}

}  // namespace

void RouteGrpcLogs() {
  gpr_set_log_function(WriteGrpcLine);
  gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
}

}  // namespace vantle::plugin

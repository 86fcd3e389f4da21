// The plugin server: everything between Terraform starting the process and the process ending.
// It checks the handshake environment, opens the socket (with automatic mutual TLS when asked),
// serves the provider's protocol service beside the controller, stdio, broker, health and
// reflection services, writes the one handshake line and serves until Terraform calls Shutdown.
// In debug mode it serves on its own instead, for a developer whose debugger started it: no
// cookie, plain gRPC, the standard streams left alone, the TF_REATTACH_PROVIDERS value that
// points Terraform at it printed on standard output, and Ctrl-C ends it.
// Serve runs on the main thread, once per process.
#pragma once

#include <absl/status/status.h>

#include "internal/plugin/protocol_service.h"
#include "internal/plugin/serve_options.h"

namespace vantle::plugin {

// Serves until Terraform calls Shutdown (in debug mode: until SIGINT), then ends the process with
// status 0 without returning. Returns ValidateServeOptions' status, whose message is the text for
// the fatal logger, when the options are refused; failures the handshake defines end the process
// here (refused cookie, unusable pipes or certificate) or are logged and return OK.
absl::Status Serve(const ProtocolServiceFactory& factory, const ServeOptions& options);

}  // namespace vantle::plugin

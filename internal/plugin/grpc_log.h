// gRPC's own diagnostics must never reach descriptor 2 as plain text (Terraform reads it as JSON
// lines): its errors become the plugin server's JSON lines at level error, everything below
// error is dropped. Safe from any thread.
#pragma once

namespace vantle::plugin {

// Installs the routing. Call before the first use of gRPC.
void RouteGrpcLogs();

}  // namespace vantle::plugin

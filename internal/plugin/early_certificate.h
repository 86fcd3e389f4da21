// The server certificate of automatic mutual TLS, begun before main. Making it costs several
// milliseconds of CPU, most of it OpenSSL setting itself up on first use; begun from the first
// static initialiser that runs, it overlaps the program's static initialisation (protobuf's
// descriptor registration and such), which otherwise keeps only one core busy between exec and
// main. It is begun only when the process is started to serve with mutual TLS: Terraform's cookie
// in TF_PLUGIN_MAGIC_COOKIE and a non-empty PLUGIN_CLIENT_CERT.
#pragma once

#include <future>

#include "internal/plugin/mtls.h"

namespace vantle::plugin {

// The certificate begun before main, or an invalid future when none was begun. The first call
// takes it; later calls get an invalid future. Call it before anything that may end the process,
// so that the making has finished (the future waits for it) before exit handlers run.
std::future<absl::StatusOr<ServerCertificate>> TakeEarlyCertificate();

}  // namespace vantle::plugin

// Debug mode's announcement: the TF_REATTACH_PROVIDERS value that points Terraform at a provider
// serving on its own, instead of one Terraform starts, and the lines that tell a developer what to
// do with it. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle::plugin {

// The JSON object Terraform reads from TF_REATTACH_PROVIDERS: under the provider `address`, a
// gRPC server of protocol 6 in process `pid` listening on the Unix socket `socket_path`, marked
// as a test server so that Terraform neither waits for nor stops the process.
std::string ReattachValue(std::string_view address, std::string_view socket_path, int64_t pid);

// The text written to standard output in debug mode: a short explanation, then a line
// "TF_REATTACH_PROVIDERS='<value>'" quoted for POSIX shells.
std::string DebugInstructions(std::string_view reattach_value);

}  // namespace vantle::plugin

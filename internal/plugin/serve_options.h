// What the entry point hands the plugin server, and the checks made on it before anything else.
// Plain data and a pure function.
#pragma once

#include <absl/status/status.h>

#include <string>

namespace vantle::plugin {

struct ServeOptions {
  std::string address;       // provider address: registry host, namespace and type, "/"-joined
  bool debug = false;        // serve on its own for a debugger, as reattached providers are
  int protocol_version = 0;  // 0 (unset, meaning 6), 5 or 6
};

// Whether the options pass: InvalidArgument with the error text when they are refused.
absl::Status ValidateServeOptions(const ServeOptions& options);

}  // namespace vantle::plugin

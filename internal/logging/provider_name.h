// The provider's logger is named after the type segment of the provider address, and its level
// variable after that name. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantle::logging {

struct ProviderLoggerName {
  std::string module;          // "@module" of the provider's lines
  std::string level_variable;  // e.g. TF_LOG_PROVIDER_VANTLE; empty: every level is written
  std::string error;           // why the address is no provider source address; empty when it is
};

// For "host/namespace/type": module "type", variable "TF_LOG_PROVIDER_" + the type in upper case
// with "-" turned into "_". An address that is no valid provider source address gives the module
// "provider", no variable and the reason in `error`.
ProviderLoggerName NameProviderLogger(std::string_view address);

}  // namespace vantle::logging

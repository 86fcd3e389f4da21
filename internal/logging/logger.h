// The loggers of the process: the plugin server's own, the framework root ("sdk"), the protocol
// layer ("sdk.proto"), the provider framework ("sdk.framework") and the provider's ("vantle").
// Each reads its level variable at every call, so the environment decides what is written. A
// Logger is a small immutable value: copy it freely and use it from any thread.
#pragma once

#include <initializer_list>
#include <memory>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "internal/logging/field.h"
#include "internal/logging/level.h"

namespace vantle::logging {

enum class Module {
  kServer,        // the plugin server: no "@module", no "@caller", every level written
  kSdk,           // "sdk": TF_LOG_SDK, else trace
  kSdkProto,      // "sdk.proto": TF_LOG_SDK_PROTO, else the root's level
  kSdkFramework,  // "sdk.framework": TF_LOG_SDK_FRAMEWORK, else the root's level
  kProvider,      // named after the provider address (SetProviderAddress): its variable, else trace
};

class Logger {
 public:
  explicit Logger(Module module) : module_(module) {}

  // A copy whose lines also carry `fields`, after the ones this one carries (such as a call's
  // tf_provider_addr, tf_req_id and tf_rpc); of two fields with one key the later counts.
  Logger With(std::span<const Field> fields) const;
  Logger With(std::initializer_list<Field> fields) const {
    return With(std::span<const Field>(fields.begin(), fields.size()));
  }

  // Whether a line at `level` would be written now.
  bool Enabled(Level level) const;

  // Writes one line when `level` is enabled; the call's fields come after the logger's.
  void Log(Level level, std::string_view message, std::initializer_list<Field> fields = {},
           std::source_location caller = std::source_location::current()) const {
    Log(level, message, std::span<const Field>(fields.begin(), fields.size()), caller);
  }
  void Log(Level level, std::string_view message, std::span<const Field> fields,
           std::source_location caller = std::source_location::current()) const;

 private:
  Module module_;
  std::shared_ptr<const std::vector<Field>> fields_;
};

// Names the provider's logger after the type segment of `address`. An address that is no valid
// provider source address is reported as "[ERROR] Error parsing provider name %q: %s" in the
// standard logger's format, and the logger is then named "provider" and writes every level.
// REQUIRES: called once, before any other thread logs.
void SetProviderAddress(std::string_view address);

}  // namespace vantle::logging

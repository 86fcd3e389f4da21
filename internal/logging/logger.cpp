/*
 * Decides whether a log line is wanted, gathers its parts and writes them as one JSON line. Log
 * asks Enabled first, which compares the level with a threshold looked up anew on each call, and
 * only then collects the module name, caller, time and both sets of fields. The provider's name
 * and level variable sit in one static that SetProviderAddress replaces without a lock, so that
 * has to happen before other threads log.
 */
#include "internal/logging/logger.h"

#include <cstdlib>
#include <string>

#include "internal/logging/json_line.h"
#include "internal/logging/output.h"
#include "internal/logging/provider_name.h"
#include "internal/logging/standard.h"
#include "internal/logging/timestamp.h"
#include "internal/text/quote.h"

namespace vantle::logging {
namespace {

// Set once by SetProviderAddress before other threads start; read-only afterwards.
ProviderLoggerName& ProviderName() {
  static ProviderLoggerName name{"provider", "", ""};
  return name;
}

// An unset variable and one whose text names no level both give nullopt, so a misspelt level falls
// back just as a missing one does.
std::optional<Level> LevelFromVariable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : ParseLevel(value);
}

Level RootLevel() { return LevelFromVariable("TF_LOG_SDK").value_or(Level::kTrace); }

Level Threshold(Module module) {
  switch (module) {
    case Module::kServer:
      return Level::kTrace;
    case Module::kSdk:
      return RootLevel();
    case Module::kSdkProto:
      return LevelFromVariable("TF_LOG_SDK_PROTO").value_or(RootLevel());
    case Module::kSdkFramework:
      return LevelFromVariable("TF_LOG_SDK_FRAMEWORK").value_or(RootLevel());
    case Module::kProvider: {
      const std::string& variable = ProviderName().level_variable;
      if (variable.empty()) return Level::kTrace;
      return LevelFromVariable(variable.c_str()).value_or(Level::kTrace);
    }
  }
  return Level::kTrace;
}

std::string_view ModuleName(Module module) {
  switch (module) {
    case Module::kServer:
      return "";
    case Module::kSdk:
      return "sdk";
    case Module::kSdkProto:
      return "sdk.proto";
    case Module::kSdkFramework:
      return "sdk.framework";
    case Module::kProvider:
      return ProviderName().module;
  }
  return "";
}

// The caller's file relative to the source tree, then ":line".
std::string CallerText(const std::source_location& caller) {
  std::string_view file = caller.file_name();
  constexpr std::string_view kRoot = VANTLE_SOURCE_ROOT "/";
  if (file.starts_with(kRoot)) file.remove_prefix(kRoot.size());
  return std::string(file) + ":" + std::to_string(caller.line());
}

}  // namespace

Logger Logger::With(std::span<const Field> fields) const {
  // Copies of a Logger share one field vector, so the fields are added to a fresh one and the
  // loggers already holding the old one stay unchanged.
  auto combined = std::make_shared<std::vector<Field>>();
  if (fields_) *combined = *fields_;
  combined->insert(combined->end(), fields.begin(), fields.end());
  Logger copy(module_);
  copy.fields_ = std::move(combined);
  return copy;
}

bool Logger::Enabled(Level level) const {
  // kOff is the greatest enumerator and would pass each threshold, so it is refused by name. As a
  // threshold it lies above the other levels and lets none through.
  return level != Level::kOff && level >= Threshold(module_);
}

void Logger::Log(Level level, std::string_view message, std::span<const Field> fields,
                 std::source_location caller) const {
  if (!Enabled(level)) return;
  const std::string caller_text = module_ == Module::kServer ? "" : CallerText(caller);
  Entry entry;
  entry.level = level;
  entry.message = message;
  entry.module = ModuleName(module_);
  entry.caller = caller_text;
  entry.time = Now();
  if (fields_) entry.context = *fields_;
  entry.fields = fields;
  WriteLine(FormatJsonLine(entry));
}

void SetProviderAddress(std::string_view address) {
  ProviderName() = NameProviderLogger(address);
  if (!ProviderName().error.empty()) {
    WriteStandardLine("[ERROR] Error parsing provider name " + text::Quote(address) + ": " +
                      ProviderName().error);
  }
}

}  // namespace vantle::logging

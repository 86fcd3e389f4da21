// The JSON log line: one object on one line, every key (the "@" keys and the fields alike) in
// byte order. Pure functions, safe from any thread.
#pragma once

#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "internal/logging/field.h"
#include "internal/logging/level.h"

namespace vantle::logging {

struct Entry {
  Level level = Level::kInfo;
  std::string_view message;
  std::string_view module;  // "@module"; absent when empty
  std::string_view caller;  // "@caller", as file:line; absent when empty
  timespec time{};          // "@timestamp", in local time
  // The logger's fields, then the call's: of several fields with one key the last one counts,
  // and a field named like an "@" key is dropped.
  std::span<const Field> context;
  std::span<const Field> fields;
};

// The entry's line, ended by a newline.
std::string FormatJsonLine(const Entry& entry);

}  // namespace vantle::logging

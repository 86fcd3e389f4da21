// Log levels and their names as the TF_LOG_* variables and the "@level" key spell them.
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace vantle::logging {

// Ordered from the most to the least verbose; kOff writes nothing.
enum class Level { kTrace, kDebug, kInfo, kWarn, kError, kOff };

// The level a variable's text names: "trace" … "error" or "off" in any case, blanks around it
// ignored; nullopt for any other text (the empty text included).
std::optional<Level> ParseLevel(std::string_view text);

// "trace", "debug", "info", "warn", "error" or "off".
std::string_view LevelName(Level level);

}  // namespace vantle::logging

/*
 * Turns level text into a Level and back through one table, so both directions share the same
 * spellings. Parsing compares a trimmed, lowercased copy of the text, so the names in the table
 * must stay in lower case.
 */
#include "internal/logging/level.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace vantle::logging {
namespace {

constexpr std::array<std::pair<std::string_view, Level>, 6> kNames = {{
    {"trace", Level::kTrace},
    {"debug", Level::kDebug},
    {"info", Level::kInfo},
    {"warn", Level::kWarn},
    {"error", Level::kError},
    {"off", Level::kOff},
}};

// The cast is needed because std::isspace is undefined for negative values, which bytes above 0x7F
// become where char is signed.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<Level> ParseLevel(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  for (const auto& [name, level] : kNames) {
    if (lower == name) return level;
  }
  return std::nullopt;
}

std::string_view LevelName(Level level) {
  for (const auto& [name, value] : kNames) {
    if (value == level) return name;
  }
  return "off";
}

}  // namespace vantle::logging

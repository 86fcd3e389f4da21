// The JSON log lines a plugin writes to standard error, read back for tests: each line that is
// one flat JSON object becomes its members in written order, string values decoded. Other lines
// (plain start-up messages) are kept as text. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::testsupport {

struct LogLine {
  std::string text;  // the line as written, without its newline
  bool json = false;
  // Keys in written order; values decoded for strings, raw JSON text otherwise (12, true).
  std::vector<std::pair<std::string, std::string>> members;

  // The value of `key`, if present.
  std::optional<std::string> Get(std::string_view key) const;
  std::vector<std::string> Keys() const;
};

std::vector<LogLine> ParseLogLines(std::string_view stderr_text);

// The JSON lines whose "@message" is `message`.
std::vector<LogLine> LinesWithMessage(const std::vector<LogLine>& lines, std::string_view message);

}  // namespace vantle::testsupport

/*
 * Builds the complete line, date and time first, in one string and passes it to WriteLine in a
 * single call, so its parts stay together.
 */
#include "internal/logging/standard.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "internal/logging/output.h"
#include "internal/logging/timestamp.h"

namespace vantle::logging {

void WriteStandardLine(std::string_view text) {
  std::string line = StandardDateTime(std::time(nullptr));
  line += ' ';
  line += text;
  if (text.empty() || text.back() != '\n') line += '\n';
  WriteLine(line);
}

void Fatal(std::string_view text) {
  WriteStandardLine(text);
  std::exit(1);
}

}  // namespace vantle::logging

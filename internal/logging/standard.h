// Plain lines in the standard logger's format, "2006/01/02 15:04:05 text", written to the log
// output: the fatal logger of the entry point and the few start-up complaints made the same way.
// Safe from any thread.
#pragma once

#include <string_view>

namespace vantle::logging {

// Writes the local date and time, one blank and `text`, adding a newline unless `text` ends
// with one.
void WriteStandardLine(std::string_view text);

// Writes `text` as WriteStandardLine does, then exits the process with status 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace vantle::logging

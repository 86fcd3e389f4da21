// The descriptor that log lines and the fatal logger write to: descriptor 2 at first, the saved
// copy of it once the plugin server redirects the standard streams. Each line is one write(2),
// so lines from several threads never interleave. Safe from any thread.
#pragma once

#include <string_view>

namespace vantle::logging {

// Makes later lines go to `fd`. The caller keeps `fd` open for the rest of the process.
void SetOutput(int fd);

// Writes `line` (which ends with its own newline) with one write(2), going on after a partial
// write or an interruption; gives up silently if the descriptor fails.
void WriteLine(std::string_view line);

}  // namespace vantle::logging

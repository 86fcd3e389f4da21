// Identifiers for protocol calls, so that the log lines of one call can be told apart from those
// of calls running beside it. Safe from any thread.
#pragma once

#include <string>

namespace vantle::protocol {

// 16 fresh random bytes as lowercase hexadecimal in groups of 8, 4, 4, 4 and 12 joined by "-".
std::string NewRequestId();

}  // namespace vantle::protocol

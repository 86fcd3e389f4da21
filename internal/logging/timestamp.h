// Local-time texts of log lines: the RFC 3339 "@timestamp" of JSON lines and the date and time
// that start the standard logger's plain lines. Safe from any thread (localtime_r).
#pragma once

#include <ctime>
#include <string>

namespace vantle::logging {

// "2006-01-02T15:04:05.000000-07:00" in local time: six fractional digits, the zone as a numeric
// offset, or "Z" when the offset is zero.
std::string Rfc3339Micro(const timespec& when);

// "2006/01/02 15:04:05" in local time.
std::string StandardDateTime(time_t when);

// The current time, for the functions above.
timespec Now();

}  // namespace vantle::logging

/*
 * Reads the clock and formats times by splitting them into local calendar fields with localtime_r,
 * which fills the caller's own struct instead of shared storage.
 */
#include "internal/logging/timestamp.h"

#include <cstdio>
#include <cstdlib>

namespace vantle::logging {

std::string Rfc3339Micro(const timespec& when) {
  tm local{};
  localtime_r(&when.tv_sec, &local);
  char buffer[64];
  // The division drops the last three digits instead of rounding, so 999999999 ns gives .999999
  // and never spills into a seventh digit.
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld",
                             local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec, when.tv_nsec / 1000);
  std::string text(buffer, static_cast<size_t>(length));
  const long offset = local.tm_gmtoff;
  if (offset == 0) return text + "Z";
  // The sign is printed separately and the rest computed from the absolute value: an offset of
  // -12600 seconds is 210 minutes, written "-03:30".
  const long minutes = std::labs(offset) / 60;
  length = std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                         minutes / 60, minutes % 60);
  return text.append(buffer, static_cast<size_t>(length));
}

std::string StandardDateTime(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  char buffer[32];
  const int length =
      std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(buffer, static_cast<size_t>(length));
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace vantle::logging

// Whole-process measurements of the provider binary: the time from exec to its handshake line on
// standard output, taken on the monotonic clock by a thread blocked on the pipe, and the peak
// resident set (VmHWM) and the CPU time of a running process. Functions of one caller at a time.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace vantle::bench {

// Starts `binary` with exactly `environment` (standard input and error on /dev/null), waits for the
// first line on its standard output, kills it and returns the milliseconds from just before the
// spawn to the line's end; nullopt when it could not start or ended without a line.
std::optional<double> MillisecondsToHandshake(
    const std::string& binary, const std::map<std::string, std::string>& environment);

// The peak resident set size of process `pid` in MiB (VmHWM in /proc/PID/status); nullopt when
// the process is gone.
std::optional<double> PeakRssMiB(pid_t pid);

// The CPU time that the live threads of process `pid` have run, in milliseconds (the sum of
// /proc/PID/task/*/schedstat); nullopt when the process is gone.
std::optional<double> CpuMilliseconds(pid_t pid);

}  // namespace vantle::bench

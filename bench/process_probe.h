// Whole-process measurements of a running provider: its peak resident set (VmHWM), its minor page
// faults and the CPU time of its threads, read from /proc. Functions of one caller at a time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vantle::bench {

// The peak resident set size of process `pid` in MiB (VmHWM in /proc/PID/status); nullopt when
// the process is gone.
std::optional<double> PeakRssMiB(pid_t pid);

// The minor page faults of process `pid` so far, ended threads' included (minflt in
// /proc/PID/stat); nullopt when the process is gone.
std::optional<double> MinorFaults(pid_t pid);

// The CPU time that the live threads of process `pid` have run, in milliseconds (the sum of
// /proc/PID/task/*/schedstat); nullopt when the process is gone.
std::optional<double> CpuMilliseconds(pid_t pid);

}  // namespace vantle::bench

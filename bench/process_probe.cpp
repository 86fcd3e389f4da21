/*
 * Reads Linux's /proc text files afresh on each call and keeps nothing between calls, so a caller
 * gets a cost by subtracting two readings.
 */
#include "bench/process_probe.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantle::bench {

std::optional<double> PeakRssMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  // Each pass reads a line's first word and drops the rest, so only labels are compared. A file
  // that did not open ends the loop at once.
  while (status >> field) {
    if (field == "VmHWM:") {
      double kib = 0;
      status >> kib;
      // The kernel gives kibibytes: 81920 becomes 80 MiB.
      return kib / 1024;
    }
    status.ignore(1 << 16, '\n');
  }
  return std::nullopt;
}

std::optional<double> MinorFaults(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // The fields after the command name, which is in parentheses and may hold blanks: state, ppid,
  // pgrp, session, tty_nr, tpgid, flags, minflt.
  std::istringstream fields(text.substr(text.rfind(')') + 1));
  std::string field;
  for (int i = 0; i < 7; ++i) fields >> field;
  double faults = 0;
  if (!(fields >> faults)) return std::nullopt;
  return faults;
}

std::optional<double> CpuMilliseconds(pid_t pid) {
  std::error_code error;
  // The error_code overload turns a vanished process into nullopt instead of an exception.
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return std::nullopt;
  double nanoseconds = 0;
  for (const auto& task : tasks) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ran = 0;
    // The first number is nanoseconds on the CPU. A thread that ended since the listing adds
    // nothing.
    if (schedstat >> ran) nanoseconds += ran;
  }
  return nanoseconds / 1e6;
}

}  // namespace vantle::bench

/*
 * Reduces samples to a Summary, judges its median against an optional target and writes the
 * outcome as one tab-separated row. The verdict exists only as text in that row: nothing is
 * returned, so a "FAIL" does not change the program's exit status.
 */
#include "bench/figure.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantle::bench {
namespace {

// Fewer decimals for larger values: 150.4 gives "150", 12.34 gives "12.3" and 0.456 gives "0.46".
// The choice uses the unrounded value, so 99.96 gives "100.0".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
  return text;
}

std::string TargetText(const std::optional<Target>& target, const std::string& unit) {
  if (!target) return "-";
  return (target->bound == Target::Bound::kAtMost ? "<= " : ">= ") + Number(target->limit) + " " +
         unit;
}

}  // namespace

// Takes its own copy, so sorting leaves the caller's vector in order.
Summary Summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  // For n = 20 this averages indices 9 and 10. With n = 0 the index n / 2 - 1 would wrap around,
  // hence the precondition.
  const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {median, samples.front(), samples.back()};
}

// Both bounds are inclusive: a median of exactly 150 meets "at most 150".
bool Meets(const Summary& summary, const Target& target) {
  return target.bound == Target::Bound::kAtMost ? summary.median <= target.limit
                                                : summary.median >= target.limit;
}

void ReportFigure(const std::string& name, const std::string& unit,
                  const std::optional<Target>& target, const Summary& summary) {
  const std::string verdict = !target ? "info" : Meets(summary, *target) ? "pass" : "FAIL";
  const std::string row = name + "\t" + Number(summary.median) + " " + unit + "\t" +
                          Number(summary.min) + " " + unit + "\t" + Number(summary.max) + " " +
                          unit + "\t" + TargetText(target, unit) + "\t" + verdict + "\n";
  std::fputs(row.c_str(), stdout);
  std::fflush(stdout);
  if (const char* path = std::getenv("VANTLE_BENCH_FIGURES"); path != nullptr && *path != '\0') {
    // Append mode keeps the rows already there. If the file cannot be opened, the row is still on
    // standard output.
    if (std::FILE* file = std::fopen(path, "a")) {
      std::fputs(row.c_str(), file);
      std::fclose(file);
    }
  }
}

}  // namespace vantle::bench

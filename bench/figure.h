// One figure of the benchmark table: a name, a unit, a target bound and the median, minimum and
// maximum of its samples. Rows go to standard output and, when VANTLE_BENCH_FIGURES names a file,
// are appended there as tab-separated lines for bench/run.sh to print as one table. Not
// thread-safe: figures are reported from the benchmark's main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantle::bench {

struct Target {
  enum class Bound { kAtMost, kAtLeast };
  Bound bound = Bound::kAtMost;
  double limit = 0;
};

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
};

// Median (mean of the middle two for an even count), minimum and maximum.
// REQUIRES: `samples` is not empty.
Summary Summarize(std::vector<double> samples);

// Whether the median meets the target.
bool Meets(const Summary& summary, const Target& target);

// Prints the figure's row and appends it to $VANTLE_BENCH_FIGURES, if set. A figure without a
// target is shown for information and never fails.
void ReportFigure(const std::string& name, const std::string& unit,
                  const std::optional<Target>& target, const Summary& summary);

}  // namespace vantle::bench

// main for the Google Benchmark programs: runs the selected benchmarks with the console reporter,
// then reports the registered figures (bench/benchmark_figures.h) from their aggregates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include "bench/benchmark_figures.h"

namespace vantle::bench {
namespace {

// The vector is a function-local static, built on the first call, so a RegisterFigure call from
// another file's static initialiser finds it ready whatever order the files are initialised in.
std::vector<BenchmarkFigure>& Registry() {
  static std::vector<BenchmarkFigure> figures;
  return figures;
}

// The console output as usual, and each registered figure's median, minimum and maximum taken
// from the aggregates of its repetitions.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Single repetitions are skipped: the median, minimum and maximum exist only as aggregate
      // runs, told apart below by aggregate_name.
      if (run.run_type != Run::RT_Aggregate || run.error_occurred) continue;
      for (const BenchmarkFigure& figure : Registry()) {
        // function_name is the bare name, without suffixes such as "/iterations:5", so it can
        // equal the registered one.
        if (figure.benchmark != run.run_name.function_name) continue;
        auto counter = run.counters.find(figure.counter);
        if (counter == run.counters.end()) continue;
        Summary& summary = summaries_[figure.benchmark];
        // With scale 1e-9, a counter of 1.25e9 bytes per second becomes 1.25 GB/s.
        const double value = counter->second.value * figure.scale;
        if (run.aggregate_name == "median") summary.median = value;
        if (run.aggregate_name == "min") summary.min = value;
        if (run.aggregate_name == "max") summary.max = value;
      }
    }
  }

  // Rows follow registration order. A benchmark left out by the command-line filter has no summary
  // and so gets no row.
  void ReportFigures() const {
    for (const BenchmarkFigure& figure : Registry()) {
      auto summary = summaries_.find(figure.benchmark);
      if (summary != summaries_.end()) {
        ReportFigure(figure.name, figure.unit, figure.target, summary->second);
      }
    }
  }

 private:
  std::map<std::string, Summary> summaries_;
};

}  // namespace

bool RegisterFigure(BenchmarkFigure figure) {
  Registry().push_back(std::move(figure));
  return true;
}

void AsFigure(benchmark::internal::Benchmark* benchmark, int iterations) {
  // The library computes the median itself; "min" and "max" are added here, and ReportRuns matches
  // these exact names.
  benchmark->Iterations(iterations)
      ->Repetitions(20)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
      });
}

}  // namespace vantle::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vantle::bench::FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Called after the runs have finished, so the rows come after the console output and every
  // summary is filled.
  reporter.ReportFigures();
  return 0;
}

// Google Benchmark runs shown as figures of the benchmark table. A benchmark registered here runs
// in 20 repetitions, and the median, minimum and maximum of one of its counters over those
// repetitions become a table row (bench/figure.h) once every benchmark of the program has run.
// Registration happens during static initialisation, before main; not thread-safe.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "bench/figure.h"

namespace vantle::bench {

struct BenchmarkFigure {
  std::string benchmark;  // the benchmark function's registered name, e.g. "BM_Decode"
  std::string name;       // the figure's name in the table
  std::string unit;       // the figure's unit, e.g. "GB/s"
  std::string counter;    // the counter read from each repetition, e.g. "bytes_per_second"
  double scale = 1;       // figure = counter * scale
  std::optional<Target> target;
};

// Records `figure` for the table. Returns true, so that it can initialise a namespace constant.
bool RegisterFigure(BenchmarkFigure figure);

// The repetitions and statistics every figure needs: 20 repetitions of `iterations` iterations
// each, with the median, minimum and maximum computed and only those shown.
void AsFigure(benchmark::internal::Benchmark* benchmark, int iterations);

}  // namespace vantle::bench

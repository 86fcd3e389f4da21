// Decoding speed of the secrets answer: the 20 MB body of 200,000 secrets (bench/sample_answer.h),
// compact as most servers send it and indented as a pretty-printing one would. Figures are bytes
// of body per second of the decoding thread's CPU time.
//
// DecodeSecretsAnswer's map is 400,000 strings, so the allocator shows in its figures; the Views
// rounds decode without a copy per secret (DecodeSecretViews), as the provider does. The allocator
// is told to keep freed memory, so that every round decodes into memory the process already holds
// (a provider that has read before); the FreshMemory rounds first hand all free memory back to the
// kernel, so that the decode also pays the page faults of a first read.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "bench/benchmark_figures.h"
#include "bench/sample_answer.h"
#include "internal/json/secrets_answer.h"

namespace vantle::bench {
namespace {

// The allocator keeps what is freed (no trimming, no per-allocation mappings).
const bool kKeepFreedMemory = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest allowed
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

size_t SecretCount(const std::optional<json::SecretEntries>& secrets) {
  return secrets ? secrets->size() : 0;
}
size_t SecretCount(const json::DecodedSecretViews& decoded) {
  return decoded.secrets ? decoded.secrets->size() : 0;
}

// Decodes the answer each round with `decode`; the result is released outside the timed part.
template <typename Decode>
void DecodeAnswer(benchmark::State& state, bool indented, bool fresh_memory, Decode decode) {
  const std::string body = MakeSampleAnswer(indented);
  for (auto _ : state) {
    auto result = std::make_unique<decltype(decode(body))>(decode(body));
    if (!result->ok() || SecretCount(**result) != kSampleSecrets) {
      state.SkipWithError("the answer did not decode to 200,000 secrets");
      break;
    }
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    result.reset();
    if (fresh_memory) malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_DecodeCompactAnswer(benchmark::State& state) {
  DecodeAnswer(state, false, false, json::DecodeSecretsAnswer);
}
void BM_DecodeIndentedAnswer(benchmark::State& state) {
  DecodeAnswer(state, true, false, json::DecodeSecretsAnswer);
}
void BM_DecodeCompactAnswerFreshMemory(benchmark::State& state) {
  DecodeAnswer(state, false, true, json::DecodeSecretsAnswer);
}
void BM_DecodeCompactAnswerViews(benchmark::State& state) {
  DecodeAnswer(state, false, false, json::DecodeSecretViews);
}
void BM_DecodeIndentedAnswerViews(benchmark::State& state) {
  DecodeAnswer(state, true, false, json::DecodeSecretViews);
}
void BM_DecodeCompactAnswerViewsFreshMemory(benchmark::State& state) {
  DecodeAnswer(state, false, true, json::DecodeSecretViews);
}

constexpr int kRounds = 5;  // per repetition
BENCHMARK(BM_DecodeCompactAnswer)->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
  AsFigure(b, kRounds);
});
BENCHMARK(BM_DecodeIndentedAnswer)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_DecodeCompactAnswerFreshMemory)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_DecodeCompactAnswerViews)->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
  AsFigure(b, kRounds);
});
BENCHMARK(BM_DecodeIndentedAnswerViews)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_DecodeCompactAnswerViewsFreshMemory)
    ->Unit(benchmark::kMillisecond)
    ->Apply([](auto* b) { AsFigure(b, kRounds); });

constexpr double kPerGigabyte = 1e-9;
const bool kFigures =
    RegisterFigure({.benchmark = "BM_DecodeCompactAnswerViews",
                    .name = "JSON reader alone on the 20 MB body (views, as the provider reads)",
                    .unit = "GB/s",
                    .counter = "bytes_per_second",
                    .scale = kPerGigabyte,
                    .target = Target{Target::Bound::kAtLeast, 1}}) &&
    RegisterFigure({.benchmark = "BM_DecodeCompactAnswerViewsFreshMemory",
                    .name = "JSON reader, views, memory fresh from the kernel",
                    .unit = "GB/s",
                    .counter = "bytes_per_second",
                    .scale = kPerGigabyte,
                    .target = std::nullopt}) &&
    RegisterFigure({.benchmark = "BM_DecodeCompactAnswer",
                    .name = "JSON reader, one string per name and value",
                    .unit = "GB/s",
                    .counter = "bytes_per_second",
                    .scale = kPerGigabyte,
                    .target = std::nullopt});

}  // namespace
}  // namespace vantle::bench

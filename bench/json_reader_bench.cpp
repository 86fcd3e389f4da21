// Decoding speed of the secrets answer: a 20 MB body of 200,000 secrets, compact as most servers
// send it and indented as a pretty-printing one would. Figures are bytes of body per second.
//
// DecodeSecretsAnswer's map is 400,000 strings, so the allocator shows in its figures; the Views
// rounds decode without a copy per secret (DecodeSecretViews). The allocator is told to keep
// freed memory, so that every round decodes into memory the process already holds (a provider
// that has read before); the FreshMemory rounds first hand all free memory back to the kernel,
// so that the decode also pays the page faults of a first read.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <random>
#include <string>

#include "internal/json/secrets_answer.h"

namespace {

constexpr int kSecrets = 200000;

// {"secrets":{"SECRET_NAME_000000":"<80 random letters and digits>",...}}, about 20.8 MB.
std::string MakeAnswer(bool indented) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::mt19937 random(42);
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  const char* separator = indented ? ",\n    " : ",";
  std::string body = indented ? "{\n  \"secrets\": {\n    " : R"({"secrets":{)";
  char name[32];
  for (int i = 0; i < kSecrets; ++i) {
    if (i > 0) body += separator;
    std::snprintf(name, sizeof(name), "\"SECRET_NAME_%06d\"", i);
    body += name;
    body += indented ? ": \"" : ":\"";
    for (int j = 0; j < 80; ++j) body += kAlphabet[pick(random)];
    body += '"';
  }
  body += indented ? "\n  }\n}\n" : "}}";
  return body;
}

// The allocator keeps what is freed (no trimming, no per-allocation mappings).
const bool kKeepFreedMemory = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest allowed
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

// Decodes the answer each round with `decode`; the result is released outside the timed part.
template <typename Decode>
void DecodeAnswer(benchmark::State& state, bool indented, bool fresh_memory, Decode decode) {
  const std::string body = MakeAnswer(indented);
  for (auto _ : state) {
    auto result = std::make_unique<decltype(decode(body))>(decode(body));
    if (!result->ok() || !result->secrets || result->secrets->size() != kSecrets) {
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
  DecodeAnswer(state, false, false, vantle::json::DecodeSecretsAnswer);
}
void BM_DecodeIndentedAnswer(benchmark::State& state) {
  DecodeAnswer(state, true, false, vantle::json::DecodeSecretsAnswer);
}
void BM_DecodeCompactAnswerFreshMemory(benchmark::State& state) {
  DecodeAnswer(state, false, true, vantle::json::DecodeSecretsAnswer);
}
void BM_DecodeCompactAnswerViews(benchmark::State& state) {
  DecodeAnswer(state, false, false, vantle::json::DecodeSecretViews);
}
void BM_DecodeIndentedAnswerViews(benchmark::State& state) {
  DecodeAnswer(state, true, false, vantle::json::DecodeSecretViews);
}
void BM_DecodeCompactAnswerViewsFreshMemory(benchmark::State& state) {
  DecodeAnswer(state, false, true, vantle::json::DecodeSecretViews);
}

BENCHMARK(BM_DecodeCompactAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIndentedAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCompactAnswerFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCompactAnswerViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIndentedAnswerViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCompactAnswerViewsFreshMemory)->Unit(benchmark::kMillisecond);

}  // namespace

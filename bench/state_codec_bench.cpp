// Speed of a vantle_secrets state holding the 200,000 secrets of the sample answer
// (bench/sample_answer.h): encoded into a fresh DynamicValue, as each ReadDataSource answer is, and
// decoded again, as the Terraform side of the process benchmarks does. Figures are bytes of msgpack
// per second of the thread's CPU time; results are released outside the timed part.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/benchmark_figures.h"
#include "bench/sample_answer.h"
#include "internal/framework/model_types.h"
#include "internal/json/secrets_answer.h"
#include "internal/protocol/dynamic_value.h"
#include "internal/protocol/msgpack_value.h"

namespace vantle::bench {
namespace {

using framework::Type;
using framework::Value;

// The state a successful read of the sample answer writes: the map views the answer's body.
Value SampleState() {
  auto body = std::make_shared<const std::string>(MakeSampleAnswer());
  auto decoded = json::DecodeSecretViews(*body);
  auto values = types::MapValueFrom(Type::String(), std::move(decoded->secrets), body);
  Type block = Type::Object({{"environment", Type::String()},
                             {"folder", Type::String()},
                             {"include_root", Type::Bool()},
                             {"project", Type::String()},
                             {"values", Type::Map(Type::String())}});
  return Value::Object(
      block, {Value::String("prod"), Value::Null(Type::String()), Value::Null(Type::Bool()),
              Value::String("web-app"), values.value.ToValue()});
}

void BM_EncodeState(benchmark::State& state) {
  const Value value = SampleState();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto message = std::make_unique<tfplugin6::DynamicValue>();
    protocol::ValueToProto(value, message.get());
    bytes = message->msgpack().size();
    benchmark::DoNotOptimize(message);
    state.PauseTiming();
    message.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_DecodeState(benchmark::State& state) {
  const Value value = SampleState();
  std::string bytes;
  protocol::EncodeMsgpack(value, bytes);
  if (absl::StatusOr<Value> decoded = protocol::DecodeMsgpack(bytes, value.type());
      !decoded.ok() || !(*decoded == value)) {
    state.SkipWithError("the state does not decode to what was encoded");
    return;
  }
  for (auto _ : state) {
    auto decoded =
        std::make_unique<absl::StatusOr<Value>>(protocol::DecodeMsgpack(bytes, value.type()));
    benchmark::DoNotOptimize(decoded);
    state.PauseTiming();
    decoded.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_EncodeState)->Unit(benchmark::kMillisecond)->Apply([](auto* b) { AsFigure(b, 5); });
BENCHMARK(BM_DecodeState)->Unit(benchmark::kMillisecond)->Apply([](auto* b) { AsFigure(b, 5); });

const bool kFigures = RegisterFigure({.benchmark = "BM_EncodeState",
                                      .name = "msgpack state encoding of 200,000 entries",
                                      .unit = "GB/s",
                                      .counter = "bytes_per_second",
                                      .scale = 1e-9,
                                      .target = Target{Target::Bound::kAtLeast, 1}}) &&
                      RegisterFigure({.benchmark = "BM_DecodeState",
                                      .name = "msgpack state decoding (the Terraform side)",
                                      .unit = "GB/s",
                                      .counter = "bytes_per_second",
                                      .scale = 1e-9,
                                      .target = std::nullopt});

}  // namespace
}  // namespace vantle::bench

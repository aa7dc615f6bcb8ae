// The codecs every protocol call goes through: a large resource's state in
// msgpack both ways, and stored JSON state decoded as an upgrade does it.
// Bytes/s refer to the encoded form.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/engine.h"
#include "framework/server/json_codec.h"
#include "framework/server/msgpack_codec.h"
#include "framework/server/wire_schema.h"
#include "framework/server/wire_type.h"
#include "framework/testing/json_value.h"
#include "sample_type.h"

namespace {

using framework::Value;
using framework::WireType;

// Members initialize in the order they are declared, and both values are made by the engine, so it
// has to stay first. Each benchmark builds its own setup before its timed loop.
struct CodecSetup {
  framework::Engine engine{bench::SampleProvider()};
  // The id has to be added to the type because the sampled values carry an "id" field that
  // SampleSchema leaves out.
  WireType type = framework::ImpliedType(framework::WithIdAttribute(bench::SampleSchema()));
  Value state = bench::SampleState(engine);
  // A create's plan: computed attributes still unknown.
  Value planned = engine
                      .PlanResourceChange(bench::kTypeName, Value(), bench::SampleConfig(),
                                          bench::SampleConfig(), "")
                      .planned_state;
};

// Used before the timed loops, where stopping the program is acceptable; a failure here would
// leave nothing meaningful to measure.
std::string MustEncode(const Value& value, const WireType& type) {
  auto bytes = framework::EncodeMsgpack(value, type);
  if (!bytes.ok()) {
    std::cerr << "encode failed: " << bytes.status().message() << "\n";
    std::abort();
  }
  return *bytes;
}

// The flag picks the value: the state after a create, or the plan before it with its unknowns.
void BM_MsgpackEncode(benchmark::State& state, bool planned) {
  CodecSetup s;
  const Value& value = planned ? s.planned : s.state;
  // Every iteration encodes this same value, so one size taken up front holds for all of them, and
  // this call shows that the encoding succeeds before the loop runs it unchecked.
  const size_t size = MustEncode(value, s.type).size();
  for (auto _ : state) {
    auto bytes = framework::EncodeMsgpack(value, s.type);
    // Keeps the compiler from dropping an encoding whose result nobody reads.
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
  // Total bytes are iterations times the size of one encoding: 1000 iterations of 5000 bytes would
  // count as 5,000,000.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["encoded_bytes"] = static_cast<double>(size);
}
BENCHMARK_CAPTURE(BM_MsgpackEncode, state, false);
BENCHMARK_CAPTURE(BM_MsgpackEncode, planned_create, true);

// The input is encoded once before the loop, so only decoding is timed.
void BM_MsgpackDecode(benchmark::State& state, bool planned) {
  CodecSetup s;
  const std::string bytes = MustEncode(planned ? s.planned : s.state, s.type);
  for (auto _ : state) {
    auto value = framework::DecodeMsgpack(bytes, s.type);
    if (!value.ok()) {
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      state.SkipWithError(value.status().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["encoded_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK_CAPTURE(BM_MsgpackDecode, state, false);
BENCHMARK_CAPTURE(BM_MsgpackDecode, planned_create, true);

void BM_JsonDecodeState(benchmark::State& state) {
  CodecSetup s;
  // dump() without an indent writes compact JSON, so the byte counts include no formatting
  // whitespace. Only the applied state is measured here, not the plan.
  const std::string text = framework::JsonFromValue(s.state).dump();
  const framework::JsonDecodeOptions options{.drop_unknown_attributes = true};
  for (auto _ : state) {
    auto value = framework::DecodeJson(text, s.type, options);
    if (!value.ok()) {
      state.SkipWithError(value.status().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["encoded_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JsonDecodeState);

}  // namespace

BENCHMARK_MAIN();

// The framework's per-call cost with callbacks that do nothing: the engine's
// plan and apply of a large resource, ResourceData reads and writes, set
// hashing and ordering, and the state waiter's cost per poll on a virtual
// clock (so only bookkeeping and thread hand-offs are timed, never pauses).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sample_type.h"
#include "framework/engine.h"
#include "framework/resource_data.h"
#include "framework/set.h"
#include "framework/state_waiter.h"
#include "framework/testing/virtual_clock.h"

namespace {

using bench::kTypeName;
using framework::Attribute;
using framework::Engine;
using framework::ResourceData;
using framework::Value;

// --- Engine ---------------------------------------------------------------

void BM_EnginePlanCreate(benchmark::State& state) {
  const Engine engine(bench::SampleProvider());
  const Value config = bench::SampleConfig();
  // The loop throws its diagnostics away, so one checked call goes first; otherwise a failing plan
  // would be timed as if it were a good one. The empty Value is the prior state, which makes this
  // a create, and with no prior to merge the configuration also serves as the proposed state.
  bench::MustSucceed(engine.PlanResourceChange(kTypeName, Value(), config, config, "").diagnostics, "plan");
  for (auto _ : state) {
    auto plan = engine.PlanResourceChange(kTypeName, Value(), config, config, "");
    benchmark::DoNotOptimize(plan);
  }
  // One item per pass, so the reported items per second are calls per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnginePlanCreate);

void BM_EngineApplyCreate(benchmark::State& state) {
  const Engine engine(bench::SampleProvider());
  const Value config = bench::SampleConfig();
  // Planned once, outside the loop. Each pass applies the same plan to the same empty prior state,
  // so each one is a create and none builds on the result of the one before.
  const auto plan = engine.PlanResourceChange(kTypeName, Value(), config, config, "");
  bench::MustSucceed(plan.diagnostics, "plan");
  bench::MustSucceed(engine.ApplyResourceChange(kTypeName, Value(), plan.planned_state, config, "").diagnostics,
                     "apply");
  for (auto _ : state) {
    auto applied = engine.ApplyResourceChange(kTypeName, Value(), plan.planned_state, config, "");
    benchmark::DoNotOptimize(applied);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineApplyCreate);

// An in-place change: a new description and one tag swapped for another.
Value UpdatedConfig() {
  // The last tag is replaced, not appended, so the set keeps kTagCount elements with one removed
  // and one added. back() needs at least one tag.
  std::vector<std::string> tags = bench::Tags(bench::kTagCount);
  tags.back() = "tag-new";
  // A copy of the fields, so replacing the tags here touches no other configuration.
  std::map<std::string, Value> fields = bench::SampleConfig("changed").fields();
  fields["tags"] = bench::StringSet(tags);
  return Value::Object(std::move(fields));
}

// Plans the sample state towards `config`, once checked and then timed.
void PlanFromSampleState(benchmark::State& state, const Value& config) {
  // The callers pass a temporary as `config`; it lives until this function returns, so holding it
  // by reference is enough. The engine, prior state and proposed state are made before the loop,
  // which leaves only the planning call in the timing.
  const Engine engine(bench::SampleProvider());
  const Value prior = bench::SampleState(engine);
  const Value proposed = bench::Proposed(bench::SampleSchema(), prior, config);
  bench::MustSucceed(engine.PlanResourceChange(kTypeName, prior, proposed, config, "").diagnostics, "plan");
  for (auto _ : state) {
    auto plan = engine.PlanResourceChange(kTypeName, prior, proposed, config, "");
    benchmark::DoNotOptimize(plan);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EnginePlanUpdate(benchmark::State& state) { PlanFromSampleState(state, UpdatedConfig()); }
BENCHMARK(BM_EnginePlanUpdate);

// The same path as BM_EnginePlanUpdate with the sample configuration unaltered, so the two results
// differ by what a changed description and one swapped tag cost.
void BM_EnginePlanNoChange(benchmark::State& state) { PlanFromSampleState(state, bench::SampleConfig()); }
BENCHMARK(BM_EnginePlanNoChange);

void BM_EngineApplyUpdate(benchmark::State& state) {
  const Engine engine(bench::SampleProvider());
  const Value prior = bench::SampleState(engine);
  const Value config = UpdatedConfig();
  const auto plan =
      engine.PlanResourceChange(kTypeName, prior, bench::Proposed(bench::SampleSchema(), prior, config), config, "");
  // The plan is checked before its planned state is used, because both the trial apply and the
  // timed ones are fed from it.
  bench::MustSucceed(plan.diagnostics, "plan");
  bench::MustSucceed(engine.ApplyResourceChange(kTypeName, prior, plan.planned_state, config, "").diagnostics,
                     "apply");
  for (auto _ : state) {
    auto applied = engine.ApplyResourceChange(kTypeName, prior, plan.planned_state, config, "");
    benchmark::DoNotOptimize(applied);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineApplyUpdate);

// --- ResourceData ---------------------------------------------------------

// Data as an update callback sees it: the stored state and the plan.
struct DataSetup {
  // Members are initialised in the order they are declared, and each one uses those above it:
  // stored needs the engine, planned needs the engine, the schema and stored. Moving a member up
  // would read one that is not yet constructed.
  framework::SchemaMap schema = bench::SampleSchema();
  Engine engine{bench::SampleProvider()};
  Value stored = bench::SampleState(engine);
  Value planned = engine
                      .PlanResourceChange(kTypeName, stored, bench::Proposed(schema, stored, UpdatedConfig()),
                                          UpdatedConfig(), "")
                      .planned_state;
};

// The key comes from the BENCHMARK_CAPTURE lines below. Their second argument only labels the
// result, as in BM_ResourceDataGet/set_of_100.
void BM_ResourceDataGet(benchmark::State& state, const char* key) {
  DataSetup s;
  // The schema is passed by pointer. Since s is declared first it is destroyed last, so the
  // pointer stays valid for as long as data exists.
  const ResourceData data(&s.schema, s.stored, s.planned);
  for (auto _ : state) {
    Value v = data.Get(key);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ResourceDataGet, string, "name");
BENCHMARK_CAPTURE(BM_ResourceDataGet, int, "port");
BENCHMARK_CAPTURE(BM_ResourceDataGet, set_of_100, "tags");
BENCHMARK_CAPTURE(BM_ResourceDataGet, block_list, "rule");
// A dotted path: the attribute rule, its element 7, and that element's field cidr.
BENCHMARK_CAPTURE(BM_ResourceDataGet, nested_field, "rule.7.cidr");

void BM_ResourceDataGetOk(benchmark::State& state, const char* key) {
  DataSetup s;
  const ResourceData data(&s.schema, s.stored, s.planned);
  for (auto _ : state) {
    auto v = data.GetOk(key);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ResourceDataGetOk, string, "description");
BENCHMARK_CAPTURE(BM_ResourceDataGetOk, unset_int, "weight");
BENCHMARK_CAPTURE(BM_ResourceDataGetOk, set_of_100, "tags");

void BM_ResourceDataGetStringList(benchmark::State& state) {
  DataSetup s;
  const ResourceData data(&s.schema, s.stored, s.planned);
  for (auto _ : state) {
    auto v = data.GetStringList("tags");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResourceDataGetStringList);

// Both keys registered below are ones that UpdatedConfig alters, so what is timed is the answer
// for changed attributes.
void BM_ResourceDataHasChange(benchmark::State& state, const char* key) {
  DataSetup s;
  const ResourceData data(&s.schema, s.stored, s.planned);
  for (auto _ : state) {
    bool changed = data.HasChange(key);
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ResourceDataHasChange, string, "description");
BENCHMARK_CAPTURE(BM_ResourceDataHasChange, set_of_100, "tags");

void BM_ResourceDataSetString(benchmark::State& state) {
  DataSetup s;
  ResourceData data(&s.schema, s.stored, s.planned);
  for (auto _ : state) {
    // The same object is written on every pass, so from the second pass on this replaces a value
    // that was already set.
    data.SetString("status", "running");
    // The write yields no result to hand to DoNotOptimize; the barrier makes the compiler treat
    // memory as observed, so it cannot drop the stores.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResourceDataSetString);

// Writing a set hashes and orders its elements.
void BM_ResourceDataSetStringSet(benchmark::State& state) {
  DataSetup s;
  ResourceData data(&s.schema, s.stored, s.planned);
  // The input strings are made before the loop, so only the write itself is timed.
  const std::vector<std::string> tags = bench::Tags(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    data.SetStringSet("tags", tags);
    benchmark::ClobberMemory();
  }
  // Counted per element: with Arg(100), one pass is 100 items, so this rate does not compare
  // directly with the per-call rates above.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResourceDataSetStringSet)->Arg(100);

void BM_ResourceDataSetBlocks(benchmark::State& state) {
  DataSetup s;
  ResourceData data(&s.schema, s.stored, s.planned);
  const Value rules = bench::SampleConfig().field("rule");
  for (auto _ : state) {
    data.Set("rule", rules);
    benchmark::ClobberMemory();
  }
  // Counted per block, so the rate is rules written per second and not calls to Set.
  state.SetItemsProcessed(state.iterations() * bench::kRuleCount);
}
BENCHMARK(BM_ResourceDataSetBlocks);

// What the engine pays around every callback: make the data, take its state.
void BM_ResourceDataConstructAndState(benchmark::State& state) {
  DataSetup s;
  for (auto _ : state) {
    // Constructed inside the loop on purpose; the destruction of data and of the returned value
    // falls into the timing as well.
    ResourceData data(&s.schema, s.stored, s.planned);
    Value v = data.State();
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResourceDataConstructAndState);

// --- Sets -----------------------------------------------------------------

void BM_HashString(benchmark::State& state) {
  // The prefix adds four characters, so the arguments 8, 64 and 1024 hash 12, 68 and 1028 bytes.
  // The byte rate uses text.size() and so counts the prefix.
  const std::string text = "tag-" + std::string(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    int h = framework::HashString(text);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_HashString)->Arg(8)->Arg(64)->Arg(1024);

std::vector<Value> StringValues(int n) {
  std::vector<Value> out;
  for (const auto& s : bench::Tags(n, "element-")) out.push_back(Value::String(s));
  return out;
}

void BM_HashSetAddAndList(benchmark::State& state) {
  const std::vector<Value> elements = StringValues(static_cast<int>(state.range(0)));
  // The hash is derived from a set-of-strings attribute and fetched once, so looking it up is not
  // part of the loop.
  const framework::SetHashFunc hash = framework::SetHashOf(Attribute::SetOf(framework::AttributeKind::kString));
  for (auto _ : state) {
    // A new set for each pass; a reused one would already hold the elements from the second pass
    // on, and Add would be timed on duplicates.
    framework::HashSet set(hash);
    for (const auto& e : elements) set.Add(e);
    auto list = set.List();
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashSetAddAndList)->Arg(1000);

void BM_OrderSet(benchmark::State& state) {
  const std::vector<Value> elements = StringValues(static_cast<int>(state.range(0)));
  const framework::SetHashFunc hash = framework::SetHashOf(Attribute::SetOf(framework::AttributeKind::kString));
  // Hands over all elements in one call, whereas BM_HashSetAddAndList adds them singly. Both use
  // the same values and hash, and both count per element, so their results for 1000 can be
  // compared.
  for (auto _ : state) {
    auto ordered = framework::OrderSet(hash, elements);
    benchmark::DoNotOptimize(ordered);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrderSet)->Arg(100)->Arg(1000);

void BM_HashBlock(benchmark::State& state) {
  const framework::SchemaMap schema = bench::SampleSchema();
  // A reference into schema, which therefore has to stay alive for the whole loop.
  const framework::SchemaMap& block = schema.at("rule").element_block->attributes;
  // Copied into a Value of its own, because the configuration it is taken from is a temporary that
  // ends with this statement. at(3) throws if the sample has fewer than four rules.
  const Value element = bench::SampleConfig().field("rule").elements().at(3);
  for (auto _ : state) {
    int h = framework::HashBlock(block, element);
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashBlock);

// --- State waiter ---------------------------------------------------------

// One wait of N polls: N-1 pending answers, then the target. The virtual
// clock jumps over every pause, so the time is the waiter's own (its thread
// start included, which the single-poll case shows alone).
void BM_WaitForStatePolls(benchmark::State& state) {
  const int polls = static_cast<int>(state.range(0));
  auto clock = std::make_shared<framework::VirtualClock>();
  // Atomic because the waiter has a thread of its own, while the loop below resets the counter
  // from the benchmark's thread.
  std::atomic<int> calls{0};
  framework::StateWait wait;
  wait.pending = {"BUILDING"};
  wait.target = {"ACTIVE"};
  // Measured on the virtual clock, so a whole day costs no real time and leaves ample room for the
  // pauses between 100 polls.
  wait.timeout = std::chrono::hours(24);
  wait.clock = clock;
  // calls is captured by reference and has to outlive the wait. With polls = 10, calls 1 to 9
  // answer BUILDING and call 10 answers ACTIVE; with polls = 1 the first answer is already the
  // target.
  wait.refresh = [&calls, polls] {
    const int n = ++calls;
    return framework::RefreshResult::Found(n, n >= polls ? "ACTIVE" : "BUILDING");
  };
  for (auto _ : state) {
    // Without the reset the second pass of the 10-poll case would start at 11 and get ACTIVE at
    // once, while still being counted as 10 polls.
    calls = 0;
    auto result = framework::WaitForState(wait);
    if (!result.ok()) {
      state.SkipWithError(result.status().message().c_str());
      // SkipWithError only marks the run as failed; leaving the loop is up to the benchmark.
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * polls);
}
// Real time, because the work is shared with the waiter's thread and the CPU time of the
// benchmark's own thread would miss that part.
BENCHMARK(BM_WaitForStatePolls)->Arg(1)->Arg(10)->Arg(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

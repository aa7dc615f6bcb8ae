// A resource type shaped like a large real one, shared by the benchmarks so
// the engine and the codecs are measured on the same values: 21 attributes
// of every kind, a set of 100 strings and a list of 10 nested blocks.
// Callbacks do next to nothing, so only the framework's own work is timed.
#ifndef ZELT_BENCH_SAMPLE_TYPE_H_
#define ZELT_BENCH_SAMPLE_TYPE_H_

#include <any>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "framework/engine.h"
#include "framework/resource.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace bench {

using framework::Attribute;
using framework::AttributeKind;
using framework::Value;

// SampleConfig builds its collections from these counts, so changing either one changes the size
// of every sampled state, and timings taken before and after no longer compare.
inline constexpr int kTagCount = 100;
inline constexpr int kRuleCount = 10;
inline constexpr char kTypeName[] = "bench_server";

// Declares no "id": SampleConfig sends one as a field of its own, and the codec benchmarks add it
// to the type with WithIdAttribute. An attribute added here needs an entry in SampleConfig too,
// which is meant to carry every attribute.
inline framework::SchemaMap SampleSchema() {
  return {
      {"name", Attribute::String().Required().ForceNew()},
      {"project", Attribute::String().Required()},
      {"port", Attribute::Int().Required()},
      {"description", Attribute::String().Optional()},
      {"owner", Attribute::String().Optional()},
      {"notes", Attribute::String().Optional().Sensitive()},
      {"zone", Attribute::String().Optional().ForceNew()},
      {"region", Attribute::String().Optional().Default(Value::String("eu-west"))},
      {"size", Attribute::Int().Optional().Default(Value::Int(1))},
      {"weight", Attribute::Int().Optional()},
      {"enabled", Attribute::Bool().Optional().Default(Value::Bool(true))},
      {"monitoring", Attribute::Bool().Optional()},
      {"tier", Attribute::String().Optional().Computed()},
      {"status", Attribute::String().Computed()},
      {"created_at", Attribute::String().Computed()},
      {"ipv4", Attribute::String().Computed()},
      {"revision", Attribute::Int().Computed()},
      {"tags", Attribute::SetOf(AttributeKind::kString).Optional()},
      {"aliases", Attribute::ListOf(AttributeKind::kString).Optional()},
      {"labels", Attribute::MapOf(AttributeKind::kString).Optional()},
      {"rule", Attribute::ListOfBlocks({
                   {"port", Attribute::Int().Required()},
                   {"protocol", Attribute::String().Optional().Default(Value::String("tcp"))},
                   {"cidr", Attribute::String().Optional()},
                   {"enabled", Attribute::Bool().Optional()},
               })
                   .Optional()},
  };
}

// Leaves the resource data as it was handed over and reports success, so a read, update or delete
// adds no work of its own to a measurement.
inline base::Status NoOp(framework::ResourceData&, const std::any&) { return base::Status(); }

// Only create writes anything; the other three callbacks share NoOp.
inline framework::ResourceType SampleResourceType() {
  framework::ResourceType t;
  t.schema = SampleSchema();
  // Sets the id and each computed attribute of the schema. The values are fixed, so every run
  // records the same state and the encoded sizes stay comparable. "tier" is also optional but is
  // written regardless of the configuration, which SampleConfig leaves null there.
  t.create = [](framework::ResourceData& d, const std::any&) {
    d.SetId("srv-4242");
    d.SetString("status", "running");
    d.SetString("created_at", "2024-01-01T00:00:00Z");
    d.SetString("ipv4", "192.0.2.10");
    d.SetString("tier", "standard");
    d.SetInt("revision", 1);
    return base::Status();
  };
  t.read = NoOp;
  t.update = NoOp;
  t.delete_ = NoOp;
  return t;
}

// The initializer is positional: the second member maps type names to resource types and the other
// four stay empty. SampleState asks the engine for the type under the same kTypeName.
inline framework::ProviderDefinition SampleProvider() {
  return framework::ProviderDefinition{{}, {{kTypeName, SampleResourceType()}}, {}, {}, {}};
}

// Tags(3) gives "tag-0", "tag-1" and "tag-2"; a count of zero or less gives an empty list. The
// index keeps the items distinct, so a set built from them has as many elements as were asked for.
inline std::vector<std::string> Tags(int count, const std::string& prefix = "tag-") {
  std::vector<std::string> tags;
  for (int i = 0; i < count; ++i) tags.push_back(prefix + std::to_string(i));
  return tags;
}

// Wraps the strings in the order given and leaves any duplicates for Value::Set to deal with.
inline Value StringSet(const std::vector<std::string>& items) {
  std::vector<Value> out;
  for (const auto& s : items) out.push_back(Value::String(s));
  return Value::Set(std::move(out));
}

// The configuration as the host sends it: every attribute present, null
// where the user wrote nothing.
inline Value SampleConfig(const std::string& description = "a benchmark server") {
  std::vector<Value> rules;
  for (int i = 0; i < kRuleCount; ++i) {
    rules.push_back(Value::Object({
        {"port", Value::Int(8000 + i)},
        {"protocol", i % 2 == 0 ? Value::String("udp") : Value::Null()},
        {"cidr", Value::String("10.0." + std::to_string(i) + ".0/24")},
        {"enabled", Value::Bool(i % 3 != 0)},
    }));
  }
  // The nulls cover different cases: "region" and "enabled" have a schema default, "tier" to
  // "revision" are computed, and "weight" has neither. "size" is set to 4 against its default of
  // 1.
  return Value::Object({
      {"id", Value::Null()},
      {"name", Value::String("bench-1")},
      {"project", Value::String("proj-7")},
      {"port", Value::Int(443)},
      {"description", Value::String(description)},
      {"owner", Value::String("ops@example.com")},
      {"notes", Value::String("secret notes")},
      {"zone", Value::String("zone-a")},
      {"region", Value::Null()},
      {"size", Value::Int(4)},
      {"weight", Value::Null()},
      {"enabled", Value::Null()},
      {"monitoring", Value::Bool(true)},
      {"tier", Value::Null()},
      {"status", Value::Null()},
      {"created_at", Value::Null()},
      {"ipv4", Value::Null()},
      {"revision", Value::Null()},
      {"tags", StringSet(Tags(kTagCount))},
      {"aliases", Value::List({Value::String("a1"), Value::String("a2"), Value::String("a3")})},
      {"labels", Value::Map({{"env", Value::String("bench")}, {"team", Value::String("core")}})},
      {"rule", Value::List(std::move(rules))},
  });
}

// The host's proposed new state: the configuration, with the prior values of
// computed attributes the configuration leaves unset.
inline Value Proposed(const framework::SchemaMap& schema, const Value& prior, const Value& config) {
  // Without a prior state, as in a create, there is nothing to carry over and the computed
  // attributes stay null.
  if (prior.is_null()) return config;
  std::map<std::string, Value> fields = config.fields();
  for (auto& [name, v] : fields) {
    auto it = schema.find(name);
    // "id" is named separately because SampleSchema does not list it. A field the schema does not
    // know counts as not computed.
    const bool computed = name == "id" || (it != schema.end() && it->second.computed);
    // With the state of SampleState as prior, a null "tier" becomes "standard", while a null
    // "region" stays null because it is not computed. Only top-level fields that the configuration
    // contains are visited, so nested blocks pass through as configured.
    if (v.is_null() && computed) v = prior.field(name);
  }
  return Value::Object(std::move(fields));
}

// A benchmark that measured a failing call would report nonsense: stop.
inline void MustSucceed(const framework::Diagnostics& diags, const char* what) {
  // Diagnostics without an error let the benchmark go on. Once there is an error, the summaries of
  // all diagnostics are printed, not just those of the errors.
  if (!framework::HasErrors(diags)) return;
  std::cerr << what << " failed:";
  for (const auto& d : diags) std::cerr << " " << d.summary;
  std::cerr << "\n";
  std::abort();
}

// The state a create of SampleConfig() records.
inline Value SampleState(const framework::Engine& engine) {
  const Value config = SampleConfig();
  // The null prior makes this a create, for which the proposed state is the configuration itself,
  // as Proposed would return it.
  auto plan = engine.PlanResourceChange(kTypeName, Value(), config, config, "");
  MustSucceed(plan.diagnostics, "sample plan");
  // Apply takes the state the plan returned, not the configuration, so the plan has to be checked
  // first.
  auto applied = engine.ApplyResourceChange(kTypeName, Value(), plan.planned_state, config, "");
  MustSucceed(applied.diagnostics, "sample apply");
  return applied.new_state;
}

}  // namespace bench

#endif  // ZELT_BENCH_SAMPLE_TYPE_H_

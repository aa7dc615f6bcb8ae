/*
 * Drives an Engine from tests in the way a host would: it parses JSON against the schema, then
 * validates, plans, applies, reads or imports. Each resource type has one stored instance, whose
 * state and private data carry over from one call to the next. Create, Update and Plan share
 * PlanAndApply and differ in the prior state they start from and in whether they apply. Failures,
 * including mistakes in the test's own input, come back as diagnostics in the FixtureResult. The
 * constructor also installs a log sink that collects lines until the destructor removes it.
 */
#include "framework/testing/fixture.h"

#include <optional>

#include "base/text.h"
#include "framework/log.h"

namespace framework {
namespace {

using nlohmann::json;

Diagnostic ErrorDiagnostic(std::string summary) {
  return Diagnostic{Diagnostic::Severity::kError, std::move(summary), {}, {}};
}

void Append(Diagnostics* into, const Diagnostics& more) { into->insert(into->end(), more.begin(), more.end()); }

// Keeps both forms of the state in step, the native value and its JSON.
void Show(const Value& state, FixtureResult* out) {
  out->state_value = state;
  out->state = JsonFromValue(state);
}

// The configuration as the host would send it; a fixture error when the
// test wrote something the schema does not allow.
std::optional<Value> Parse(const SchemaMap& schema, const json& config, FixtureResult* out) {
  auto parsed = ObjectFromJson(schema, config);
  if (parsed.ok()) return std::move(parsed).value();
  out->diagnostics.push_back(ErrorDiagnostic("fixture: " + parsed.status().message()));
  return std::nullopt;
}

// A resource's configuration or state: its `timeouts` block, which the
// schema does not hold, is one object of texts.
std::optional<Value> ParseResource(const ResourceType& type, json config, FixtureResult* out) {
  // Without declared timeouts nothing is split off, so a timeouts key in the JSON meets the plain
  // schema parse.
  if (!type.timeouts.declared()) return Parse(type.schema, config, out);
  json timeouts = nullptr;
  if (config.is_object() && config.contains(kTimeoutsBlockName)) {
    timeouts = config[kTimeoutsBlockName];
    // Has to go before the schema parse, which does not know this key.
    config.erase(kTimeoutsBlockName);
  }
  std::optional<Value> object = Parse(type.schema, config, out);
  if (!object) return object;
  std::map<std::string, Value> fields = object->fields();
  // A timeouts key set to null counts the same as one left out.
  if (!timeouts.is_null()) {
    std::optional<Value> block = Parse(TimeoutsSchema(type.timeouts), timeouts, out);
    if (!block) return block;
    std::map<std::string, Value> texts = block->fields();
    // The id is not a timeout, so it must not stay among the texts; erasing is harmless when it is
    // absent.
    texts.erase(kIdAttributeName);
    fields[kTimeoutsBlockName] = Value::Object(std::move(texts));
  }
  return Value::Object(std::move(fields));
}

// What the host proposes as the new object: the configuration, with values
// that only the provider computes carried over from the prior state.
Value ProposedNewState(const SchemaMap& schema, const Value& prior, const Value& config) {
  std::map<std::string, Value> fields;
  // Copied by hand because the loop below visits schema attributes, and timeouts is not one of
  // them.
  if (config.fields().count(kTimeoutsBlockName)) fields.emplace(kTimeoutsBlockName, config.field(kTimeoutsBlockName));
  for (const auto& [name, a] : schema) {
    const Value& wanted = config.field(name);
    // Just computed attributes fall back to the prior state. With a prior status of "ACTIVE" and
    // none configured, a computed status stays "ACTIVE", while one that is not computed becomes
    // null, which is how removing a setting shows up in the plan.
    fields.emplace(name, a.computed && wanted.is_null() ? prior.field(name) : wanted);
  }
  // emplace does not overwrite, so if the schema itself declares an id, the value chosen in the
  // loop stays.
  fields.emplace(kIdAttributeName, prior.field(kIdAttributeName));
  return Value::Object(std::move(fields));
}

ProviderDefinition WithResource(ResourceType type, const std::string& name) {
  ProviderDefinition p;
  p.resources.emplace(name, std::move(type));
  return p;
}

ProviderDefinition WithDataSource(DataSourceType type, const std::string& name) {
  ProviderDefinition p;
  p.data_sources.emplace(name, std::move(type));
  return p;
}

}  // namespace

// Joins the summaries of the errors with newlines and leaves warnings out; empty when there is no
// error.
std::string FixtureResult::error() const {
  std::string out;
  for (const auto& d : diagnostics) {
    if (d.severity != Diagnostic::Severity::kError) continue;
    if (!out.empty()) out += "\n";
    out += d.summary;
  }
  return out;
}

std::vector<std::string> FixtureResult::warnings() const {
  std::vector<std::string> out;
  for (const auto& d : diagnostics) {
    if (d.severity == Diagnostic::Severity::kWarning) out.push_back(d.summary);
  }
  return out;
}

// Log lines may arrive from other threads, such as the one the state waiter polls on, so every
// access to the lines holds the mutex.
struct Fixture::LogCapture {
  mutable std::mutex mu;
  std::vector<std::string> lines;
};

Fixture::Fixture(ProviderDefinition provider, std::any meta)
    : engine_(std::make_unique<Engine>(std::move(provider), std::move(meta))),
      clock_(std::make_shared<VirtualClock>()),
      clock_scope_(std::make_unique<ScopedWaitClock>(clock_)),
      log_(std::make_shared<LogCapture>()) {
  // A sole resource type becomes the default. With none or several, nothing is chosen here and a
  // test names one through UseResource; data sources work the same way.
  if (engine_->definition().resources.size() == 1) resource_ = engine_->definition().resources.begin()->first;
  if (engine_->definition().data_sources.size() == 1) {
    data_source_ = engine_->definition().data_sources.begin()->first;
  }
  // The sink holds a weak pointer, so a line logged after the fixture is gone is dropped instead
  // of touching freed memory.
  std::weak_ptr<LogCapture> capture = log_;
  SetLogSinkForTesting([capture](std::string_view line) {
    if (auto c = capture.lock()) {
      std::lock_guard<std::mutex> lock(c->mu);
      c->lines.emplace_back(line);
    }
  });
}

Fixture::Fixture(ResourceType type, std::any meta, std::string name)
    : Fixture(WithResource(std::move(type), name), std::move(meta)) {}

Fixture::Fixture(DataSourceType type, std::any meta, std::string name)
    : Fixture(WithDataSource(std::move(type), name), std::move(meta)) {}

Fixture::~Fixture() { SetLogSinkForTesting({}); }

Fixture& Fixture::UseResource(std::string type) {
  resource_ = std::move(type);
  return *this;
}

Fixture& Fixture::UseDataSource(std::string type) {
  data_source_ = std::move(type);
  return *this;
}

// Returns null for an unknown type and adds the diagnostic itself, so callers can return `out` at
// once.
const ResourceType* Fixture::FindResourceType(const std::string& type, FixtureResult* out) const {
  auto it = engine_->definition().resources.find(type);
  if (it == engine_->definition().resources.end()) {
    out->diagnostics.push_back(ErrorDiagnostic(base::Format("fixture: no resource type %q", {type})));
    return nullptr;
  }
  return &it->second;
}

// Replaces the stored state and shows it in the result. Private data is not touched here; callers
// update it themselves.
void Fixture::Record(const std::string& type, Value state, FixtureResult* out) {
  Instance& instance = instances_[type];
  instance.state = std::move(state);
  Show(instance.state, out);
}

FixtureResult Fixture::Validate(const std::string& type, const json& config) {
  FixtureResult out;
  const ResourceType* rt = FindResourceType(type, &out);
  if (rt == nullptr) return out;
  const std::optional<Value> cfg = ParseResource(*rt, config, &out);
  if (!cfg) return out;
  out.diagnostics = engine_->ValidateResourceConfig(type, *cfg);
  // Validation changes no state, so the result shows the one already stored.
  Show(instances_[type].state, &out);
  return out;
}

// The common path of Create, Update and Plan. With `from_nothing` the prior state is null even if
// an instance is stored, so the engine plans a create; without `apply` the method ends after the
// plan and leaves the stored instance as it was.
FixtureResult Fixture::PlanAndApply(const std::string& type, const json& config, bool from_nothing, bool apply) {
  FixtureResult out;
  const ResourceType* rt = FindResourceType(type, &out);
  if (rt == nullptr) return out;
  const SchemaMap* schema = &rt->schema;
  const std::optional<Value> parsed = ParseResource(*rt, config, &out);
  if (!parsed) return out;
  const Value& cfg = *parsed;
  // Stays valid across the Record calls below: they look up the same key, so they add no entry.
  Instance& instance = instances_[type];
  const Value prior = from_nothing ? Value() : instance.state;
  auto keep_state = [&] { Show(instance.state, &out); };

  Append(&out.diagnostics, engine_->ValidateResourceConfig(type, cfg));
  // The comma runs keep_state first, so the `out` being returned already shows the stored state.
  if (!out.ok()) return keep_state(), out;
  Engine::PlanResult plan =
      engine_->PlanResourceChange(type, prior, ProposedNewState(*schema, prior, cfg), cfg, instance.private_data);
  Append(&out.diagnostics, plan.diagnostics);
  out.planned = JsonFromValue(plan.planned_state);
  out.requires_replace = plan.requires_replace;
  // Attributes that force replacement matter just when there is an object to replace; a create
  // with such attributes is not reported as a replacement.
  out.replaced = !prior.is_null() && !plan.requires_replace.empty();
  if (!out.ok() || !apply) return keep_state(), out;

  if (out.replaced) {
    // The host destroys the old object, then plans and creates the new one.
    Engine::ApplyResult destroyed = engine_->ApplyResourceChange(type, prior, Value(), Value(), instance.private_data);
    Append(&out.diagnostics, destroyed.diagnostics);
    // If the destroy fails, the state the engine hands back is kept and no new object is created.
    if (!out.ok()) {
      Record(type, destroyed.new_state, &out);
      return out;
    }
    // Recorded before the second plan, so if that plan fails the fixture holds no object, matching
    // what the destroy left behind.
    Record(type, Value(), &out);
    // Planned again from a null prior and empty private data, because the first plan could carry
    // computed values and the id over from the object just destroyed.
    plan = engine_->PlanResourceChange(type, Value(), ProposedNewState(*schema, Value(), cfg), cfg, "");
    Append(&out.diagnostics, plan.diagnostics);
    if (!out.ok()) return out;
    // The result now shows the plan of the create, while requires_replace still holds the
    // attributes from the first plan.
    out.planned = JsonFromValue(plan.planned_state);
    Engine::ApplyResult created = engine_->ApplyResourceChange(type, Value(), plan.planned_state, cfg,
                                                                plan.planned_private);
    Append(&out.diagnostics, created.diagnostics);
    instance.private_data = created.private_data;
    Record(type, created.new_state, &out);
    return out;
  }
  // An unchanged object is not applied, so the engine sees no apply call. A create skips this
  // check and goes on.
  if (!prior.is_null() && plan.planned_state == prior) return keep_state(), out;  // nothing to do

  Engine::ApplyResult applied = engine_->ApplyResourceChange(type, prior, plan.planned_state, cfg,
                                                              plan.planned_private);
  Append(&out.diagnostics, applied.diagnostics);
  instance.private_data = applied.private_data;
  // Recorded even when the apply reported errors, so whatever state the engine returned for a
  // partly finished change is what the next call starts from.
  Record(type, applied.new_state, &out);
  return out;
}

FixtureResult Fixture::Create(const std::string& type, const json& config) {
  return PlanAndApply(type, config, /*from_nothing=*/true, /*apply=*/true);
}

FixtureResult Fixture::Update(const std::string& type, const json& config) {
  // While the stored state is null this plans and applies a create, since the prior state is then
  // null too.
  return PlanAndApply(type, config, /*from_nothing=*/false, /*apply=*/true);
}

FixtureResult Fixture::Plan(const std::string& type, const json& config) {
  return PlanAndApply(type, config, /*from_nothing=*/false, /*apply=*/false);
}

FixtureResult Fixture::Refresh(const std::string& type) {
  FixtureResult out;
  if (FindResourceType(type, &out) == nullptr) return out;
  Instance& instance = instances_[type];
  // Reads with the stored state and private data; a null answer is recorded below like any other
  // and leaves the fixture without an object.
  Engine::ReadResult read = engine_->ReadResource(type, instance.state, instance.private_data);
  out.diagnostics = read.diagnostics;
  if (!out.ok()) {
    // The host keeps what it had when a refresh fails; the read's own
    // answer is still shown.
    Show(read.new_state, &out);
    return out;
  }
  instance.private_data = read.private_data;
  Record(type, read.new_state, &out);
  return out;
}

// Import takes two steps: the engine turns the id into a first state, and a read then fills it in.
// Nothing is stored until both have succeeded and the read has found an object.
FixtureResult Fixture::Import(const std::string& type, const std::string& id) {
  FixtureResult out;
  if (FindResourceType(type, &out) == nullptr) return out;
  Engine::ImportResult imported = engine_->ImportResourceState(type, id);
  out.diagnostics = imported.diagnostics;
  if (!out.ok()) return out;
  if (imported.imported.empty()) {
    out.diagnostics.push_back(ErrorDiagnostic("fixture: import returned no object"));
    return out;
  }
  // Later entries are ignored if the import returned several. The first may have another type than
  // the one asked for, so the read and the stored instance use the object's own type.
  const Engine::ImportedResource& object = imported.imported.front();
  Engine::ReadResult read = engine_->ReadResource(object.type, object.state, object.private_data);
  Append(&out.diagnostics, read.diagnostics);
  if (!out.ok()) return out;
  if (read.new_state.is_null()) {
    out.diagnostics.push_back(ErrorDiagnostic("Cannot import non-existent remote object"));
    return out;
  }
  instances_[object.type].private_data = read.private_data;
  Record(object.type, read.new_state, &out);
  return out;
}

FixtureResult Fixture::Destroy(const std::string& type) {
  FixtureResult out;
  if (FindResourceType(type, &out) == nullptr) return out;
  Instance& instance = instances_[type];
  // A null planned state and a null configuration ask the engine to destroy.
  Engine::ApplyResult destroyed = engine_->ApplyResourceChange(type, instance.state, Value(), Value(),
                                                                instance.private_data);
  out.diagnostics = destroyed.diagnostics;
  // Not conditional on success: after a failed destroy, the engine's answer decides whether the
  // object is still there.
  Record(type, destroyed.new_state, &out);
  return out;
}

// A data source leaves no stored instance; its state exists just in the result. Invalid
// configuration ends the call before the engine reads.
FixtureResult Fixture::Read(const std::string& type, const json& config) {
  FixtureResult out;
  auto it = engine_->definition().data_sources.find(type);
  if (it == engine_->definition().data_sources.end()) {
    out.diagnostics.push_back(ErrorDiagnostic(base::Format("fixture: no data source %q", {type})));
    return out;
  }
  const std::optional<Value> cfg = Parse(it->second.schema, config, &out);
  if (!cfg) return out;
  out.diagnostics = engine_->ValidateDataSourceConfig(type, *cfg);
  if (!out.ok()) return out;
  Engine::DataSourceResult read = engine_->ReadDataSource(type, *cfg);
  Append(&out.diagnostics, read.diagnostics);
  Show(read.state, &out);
  return out;
}

FixtureResult Fixture::Configure(const json& settings) {
  FixtureResult out;
  const std::optional<Value> cfg = Parse(engine_->definition().settings, settings, &out);
  if (!cfg) return out;
  Engine::PrepareResult prepared = engine_->PrepareProviderConfig(*cfg);
  out.diagnostics = prepared.diagnostics;
  // Shown before the error check, so a test can look at the prepared settings even when they were
  // refused.
  Show(prepared.prepared_config, &out);
  if (!out.ok()) return out;
  // Passes on the prepared settings, not the ones the test wrote, so changes made while preparing
  // take effect.
  Append(&out.diagnostics, engine_->Configure(prepared.prepared_config));
  return out;
}

json Fixture::state(const std::string& type) const {
  // Uses find, not [], because a const method cannot add an entry; a type with no instance gives
  // JSON null.
  auto it = instances_.find(type);
  return it == instances_.end() ? json(nullptr) : JsonFromValue(it->second.state);
}

// Sets the stored state without calling the engine. Diagnostics are discarded: an unknown type, a
// null state or JSON that does not fit the schema all store a null state.
void Fixture::SetState(const std::string& type, const json& state) {
  FixtureResult ignored;
  const ResourceType* rt = FindResourceType(type, &ignored);
  if (rt == nullptr || state.is_null()) {
    instances_[type].state = Value();
    return;
  }
  std::optional<Value> value = ParseResource(*rt, state, &ignored);
  instances_[type].state = value ? std::move(*value) : Value();
}

std::vector<std::string> Fixture::logs() const {
  std::lock_guard<std::mutex> lock(log_->mu);
  // Returns a copy made under the lock, so the caller can walk it while more lines arrive.
  return log_->lines;
}

bool Fixture::Logged(std::string_view text) const {
  std::lock_guard<std::mutex> lock(log_->mu);
  for (const auto& line : log_->lines) {
    // Matches any part of a line, case included.
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void Fixture::ClearLogs() {
  std::lock_guard<std::mutex> lock(log_->mu);
  log_->lines.clear();
}

}  // namespace framework

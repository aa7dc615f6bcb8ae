#include "framework/engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>

#include "base/text.h"
#include "framework/definition_check.h"
#include "framework/schema_value.h"
#include "framework/timeouts.h"

namespace framework {
namespace {

constexpr char kId[] = "id";

Diagnostic Error(std::string summary, AttributePath path = {}) {
  return Diagnostic{Diagnostic::Severity::kError, base::ShortenText(summary, kMaxDiagnosticBytes), {},
                    std::move(path)};
}

Diagnostic Warning(std::string summary, AttributePath path = {}) {
  return Diagnostic{Diagnostic::Severity::kWarning, base::ShortenText(summary, kMaxDiagnosticBytes), {},
                    std::move(path)};
}

void AddStatus(Diagnostics* diags, const base::Status& status, const ProviderDefinition& definition) {
  if (status.ok()) return;
  diags->push_back(Error(status.message()));
  if (definition.error_detail) diags->back().detail = definition.error_detail(status);
}

AttributePath Extend(AttributePath path, PathStep step) {
  path.push_back(std::move(step));
  return path;
}

// Callbacks are provider code; whatever escapes them must not take the
// plugin down with every other object in flight.
template <typename Call>
auto Guarded(Call&& call) -> decltype(call()) {  // a Status or a Result
  try {
    return call();
  } catch (const std::exception& e) {
    return base::Status::Error(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    return base::Status::Error("unexpected failure");
  }
}

// A callback's outcome with its misuse of the resource data folded in: a
// misspelt key or a value of the wrong kind is a provider bug, and failing
// loudly beats recording a state built from silently dropped values.
base::Status WithMisuse(std::string_view type, const ResourceData& data, base::Status status) {
  const std::vector<std::string>& misuse = data.Misuse();
  if (misuse.empty()) return status;
  std::string text = status.ok() ? std::string() : status.message() + "\n";
  text += std::string(type) + ": ";
  for (size_t i = 0; i < misuse.size(); ++i) text += (i == 0 ? "" : "; ") + misuse[i];
  return base::Status::Error(std::move(text));
}

base::Status Run(const CrudFunc& callback, std::string_view type, ResourceData& data,
                 const std::any& meta) {
  return WithMisuse(type, data, Guarded([&] { return callback(data, meta); }));
}

bool ParseBool(std::string_view text, bool* out) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto t : kTrue) {
    if (text == t) return *out = true, true;
  }
  for (auto f : kFalse) {
    if (text == f) return *out = false, true;
  }
  return false;
}

// The default an environment variable gives: its value when set and not
// empty, else the declared fallback (which may be no value at all).
base::Result<Value> EnvironmentDefault(const Attribute& a, const std::string& key) {
  const char* raw = std::getenv(a.env_default.c_str());
  if (raw == nullptr || *raw == '\0') return a.env_fallback.value_or(Value());
  const std::string text(raw);
  switch (a.kind) {
    case AttributeKind::kInt: {
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(text.c_str(), &end, 10);
      if (errno != 0 || end == text.c_str() || *end != '\0') {
        return base::Status::Error(base::Format("%s: cannot parse %q from %s as an integer",
                                                {key, text, a.env_default}));
      }
      return Value::Int(n);
    }
    case AttributeKind::kBool: {
      bool flag = false;
      if (!ParseBool(text, &flag)) {
        return base::Status::Error(base::Format("%s: cannot parse %q from %s as a bool",
                                                {key, text, a.env_default}));
      }
      return Value::Bool(flag);
    }
    default: return Value::String(text);
  }
}

enum class Defaults { kEnvironmentOnly, kAll };

Value WithDefaults(const SchemaMap& schema, const Value& object, Defaults which, const std::string& prefix,
                   const AttributePath& path, Diagnostics* diags);

// One attribute's configured value with defaults filled in, in canonical form.
Value AttributeWithDefaults(const Attribute& a, Value v, Defaults which, const std::string& key,
                            const AttributePath& path, Diagnostics* diags) {
  if (v.is_null() && a.default_value && which == Defaults::kAll) v = *a.default_value;
  if (v.is_null() && !a.env_default.empty()) {
    auto env = EnvironmentDefault(a, key);
    if (!env.ok()) {
      diags->push_back(Error(env.status().message(), path));
      return Value();
    }
    v = std::move(env).value();
  }
  if (a.is_block() && !v.is_null() && !v.is_unknown()) {
    std::vector<Value> elements;
    for (size_t i = 0; i < v.elements().size(); ++i) {
      const Value& e = v.elements()[i];
      if (e.is_unknown()) {
        elements.push_back(e);
        continue;
      }
      elements.push_back(WithDefaults(a.element_block->attributes, e, which,
                                      key + "." + std::to_string(i) + ".",
                                      a.kind == AttributeKind::kList ? Extend(path, PathStep::Index(i)) : path,
                                      diags));
    }
    v = a.kind == AttributeKind::kList ? Value::List(std::move(elements)) : Value::Set(std::move(elements));
  }
  auto conformed = Conform(a, v, key);
  if (!conformed.ok()) {
    diags->push_back(Error(conformed.status().message(), path));
    return Value();
  }
  return std::move(conformed).value();
}

Value WithDefaults(const SchemaMap& schema, const Value& object, Defaults which, const std::string& prefix,
                   const AttributePath& path, Diagnostics* diags) {
  std::map<std::string, Value> fields;
  for (const auto& [name, a] : schema) {
    fields.emplace(name, AttributeWithDefaults(a, object.field(name), which, prefix + name,
                                               Extend(path, PathStep::Attribute(name)), diags));
  }
  return Value::Object(std::move(fields));
}

// The configuration of a type: every attribute with its defaults, and the
// configured id if any.
Value ConfigWithDefaults(const SchemaMap& schema, const Value& config, Defaults which, Diagnostics* diags) {
  Value object = WithDefaults(schema, config, which, "", {}, diags);
  std::map<std::string, Value> fields = object.fields();
  fields.insert_or_assign(kId, config.field(kId));
  return Value::Object(std::move(fields));
}

bool ComputedOnly(const Attribute& a) { return a.computed && !a.optional; }

// Each text of a `timeouts` block must be a duration; unknown ones are
// checked once the host knows them.
void CheckTimeouts(const ResourceType& rt, const Value& config, Diagnostics* diags) {
  const Value& block = config.field(kTimeoutsBlockName);
  for (Operation op : kOperations) {
    const std::string name(OperationName(op));
    const Value& text = block.field(name);
    if (!rt.timeouts.Declares(op) || text.kind() != Value::Kind::kString) continue;
    const base::Result<base::Clock::Duration> parsed = ParseDuration(text.as_string());
    if (parsed.ok()) continue;
    diags->push_back(Error(base::Format("%s.%s: %s", {kTimeoutsBlockName, name, parsed.status().message()}),
                           {PathStep::Attribute(kTimeoutsBlockName), PathStep::Attribute(name)}));
  }
}

// `state` as the host keeps it for `rt`: with the `timeouts` block of
// `source` (the plan applied, or the state read), which no callback sees
// as an attribute.
Value WithTimeoutsOf(const ResourceType& rt, const Value& state, const Value& source) {
  if (!rt.timeouts.declared() || state.is_null()) return state;
  // An unset block is left out: the host reads a missing one as null.
  const Value& timeouts = source.field(kTimeoutsBlockName);
  std::map<std::string, Value> fields = state.fields();
  if (timeouts.is_null()) {
    fields.erase(kTimeoutsBlockName);
  } else {
    fields.insert_or_assign(kTimeoutsBlockName, timeouts);
  }
  return Value::Object(std::move(fields));
}

// A plan that changes only how long waits may take: nothing for the API.
bool OnlyTimeoutsChange(const Value& prior, const Value& planned) {
  auto without = [](const Value& state) {
    std::map<std::string, Value> fields = state.fields();
    fields.erase(kTimeoutsBlockName);
    return Value::Object(std::move(fields));
  };
  return without(prior) == without(planned);
}

// Required attributes must have a value once defaults are in; checked inside
// every configured block too.
void CheckRequired(const SchemaMap& schema, const Value& object, const std::string& prefix,
                   const AttributePath& path, Diagnostics* diags) {
  for (const auto& [name, a] : schema) {
    const Value& v = object.field(name);
    const std::string key = prefix + name;
    const AttributePath at = Extend(path, PathStep::Attribute(name));
    if (a.required && v.is_null()) {
      diags->push_back(Error(base::Format("%q: required field is not set", {key}), at));
    }
    if (!a.is_block() || ComputedOnly(a) || v.is_null() || v.is_unknown()) continue;
    for (size_t i = 0; i < v.elements().size(); ++i) {
      if (v.elements()[i].is_unknown()) continue;
      CheckRequired(a.element_block->attributes, v.elements()[i], key + "." + std::to_string(i) + ".",
                    a.kind == AttributeKind::kList ? Extend(at, PathStep::Index(i)) : at, diags);
    }
  }
}

// Validation of a configuration: required attributes, computed-only ones
// that were set, deprecations, validators of known values, block counts.
// Unknown values are not validated: the host checks them again once known.
void ValidateObject(const SchemaMap& schema, const Value& object, const std::string& prefix,
                    const AttributePath& path, Diagnostics* diags) {
  for (const auto& [name, a] : schema) {
    const Value& v = object.field(name);
    const std::string key = prefix + name;
    const AttributePath at = Extend(path, PathStep::Attribute(name));
    if (v.is_null()) {
      if (a.required) diags->push_back(Error(base::Format("%q: required field is not set", {key}), at));
      continue;
    }
    if (ComputedOnly(a)) {
      diags->push_back(Error(base::Format("%q: this field cannot be set", {key}), at));
      continue;
    }
    if (!a.deprecated.empty()) {
      diags->push_back(Warning(base::Format("%q: [DEPRECATED] %s", {key, a.deprecated}), at));
    }
    if (v.is_unknown()) continue;
    if (a.validate && v.is_wholly_known()) {
      // Named capture: clang before 16 cannot capture a structured binding.
      const base::Status s = Guarded([&, &attribute = a] { return attribute.validate(v, key); });
      if (!s.ok()) diags->push_back(Error(s.message(), at));
    }
    if (!a.is_block()) continue;
    const int n = static_cast<int>(v.elements().size());
    if (a.max_items > 0 && n > a.max_items) {
      diags->push_back(Error(base::Format("%s: attribute supports %d item maximum, config has %d declared",
                                          {key, int64_t{a.max_items}, int64_t{n}}), at));
    }
    if (a.min_items > 0 && n < a.min_items) {
      diags->push_back(Error(base::Format("%s: attribute supports %d item as a minimum, config has %d declared",
                                          {key, int64_t{a.min_items}, int64_t{n}}), at));
    }
    for (int i = 0; i < n; ++i) {
      const Value& e = v.elements()[i];
      if (e.is_unknown()) continue;
      ValidateObject(a.element_block->attributes, e, key + "." + std::to_string(i) + ".",
                     a.kind == AttributeKind::kList ? Extend(at, PathStep::Index(i)) : at, diags);
    }
  }
}

// The rules over several attributes, once each attribute passed its own
// checks; a rule waits while a value it reads is unknown.
void RunConfigChecks(const std::string& type, const SchemaMap& schema, const std::vector<ConfigCheck>& checks,
                     const Value& object, Diagnostics* diags) {
  if (checks.empty() || HasErrors(*diags)) return;
  const ResourceData config(&schema, Value(), object);
  for (const ConfigCheck& c : checks) {
    const bool known = std::all_of(c.reads.begin(), c.reads.end(),
                                   [&](const std::string& name) { return object.field(name).is_wholly_known(); });
    if (!known) continue;
    const base::Status s = WithMisuse(type, config, Guarded([&] { return c.check(config); }));
    if (!s.ok()) diags->push_back(Error(s.message(), {PathStep::Attribute(c.attribute)}));
  }
}

Diagnostics ValidateConfig(const SchemaMap& schema, const std::string& deprecation, const Value& config,
                           const std::string& type = {}, const std::vector<ConfigCheck>& checks = {}) {
  Diagnostics diags;
  if (!deprecation.empty()) diags.push_back(Warning(deprecation));
  const Value object = WithDefaults(schema, config, Defaults::kEnvironmentOnly, "", {}, &diags);
  if (HasErrors(diags)) return diags;
  ValidateObject(schema, object, "", {}, &diags);
  RunConfigChecks(type, schema, checks, object, &diags);
  return diags;
}

// What a failed callback leaves of the stored values.
enum class OnError {
  kKeepWhatWasSet,  // everything the callback saw and set (create, read)
  kKeepStored,      // the stored values (update, and partial mode)
};

// The state a finished callback leaves: none without an id; after an error
// that keeps the stored values, those, except the attributes the callback
// marked as applied, with the id as the callback left it; else everything
// the callback saw and set.
Value FinishedState(const ResourceData& data, const Value& stored, const base::Status& status, OnError on_error) {
  if (data.Id().empty()) return Value();
  if (status.ok() || (on_error == OnError::kKeepWhatWasSet && !data.IsPartial())) return data.State();
  const Value now = data.State();
  std::map<std::string, Value> fields;
  for (const auto& [name, _] : data.schema()) {
    fields.emplace(name, data.IsApplied(name) ? now.field(name) : stored.field(name));
  }
  fields.insert_or_assign(kId, Value::String(data.Id()));
  return Value::Object(std::move(fields));
}

// "0" is what an API answer without an id decodes to, and a negative number
// is no id an API hands out: neither names an object.
bool NamesAnObject(const std::string& id) {
  if (id.empty() || id == "0") return false;
  const bool negative_number = id.size() > 1 && id[0] == '-' &&
                               id.find_first_not_of("0123456789", 1) == std::string::npos;
  return !negative_number;
}

bool HasId(const Value& state) { return !state.is_null() && !state.field(kId).as_string().empty(); }

const ResourceType* FindResource(const ProviderDefinition& p, const std::string& type, Diagnostics* diags) {
  auto it = p.resources.find(type);
  if (it != p.resources.end()) return &it->second;
  diags->push_back(Error(base::Format("unknown resource type %q", {type})));
  return nullptr;
}

const DataSourceType* FindDataSource(const ProviderDefinition& p, const std::string& type, Diagnostics* diags) {
  auto it = p.data_sources.find(type);
  if (it != p.data_sources.end()) return &it->second;
  diags->push_back(Error(base::Format("unknown data source %q", {type})));
  return nullptr;
}

const ListResourceType* FindList(const ProviderDefinition& p, const std::string& type, Diagnostics* diags) {
  auto it = p.list_resources.find(type);
  if (it != p.list_resources.end()) return &it->second;
  diags->push_back(Error(base::Format("unknown list resource type %q", {type})));
  return nullptr;
}

Value IdentityOfState(const ResourceType& rt, const Value& state) {
  if (!rt.identity.declared() || state.is_null()) return Value();
  std::map<std::string, Value> fields;
  for (const auto& a : rt.identity.attributes) fields.emplace(a.name, state.field(a.name));
  return Value::Object(std::move(fields));
}

// The parts of a stored identity that `identity` contradicts; a stored part
// that is null (an import that left an optional part to the read) is not
// known yet and contradicts nothing.
bool Contradicts(const Value& identity, const Value& stored) {
  if (stored.is_null()) return false;
  for (const auto& [name, part] : stored.fields()) {
    if (!part.is_null() && identity.field(name) != part) return true;
  }
  return false;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

Engine::Engine(ProviderDefinition definition) : definition_(std::move(definition)) {
  const base::Status check = CheckProviderDefinition(definition_);
  if (!check.ok()) {
    std::fprintf(stderr, "invalid provider definition: %s\n", check.message().c_str());
    std::abort();
  }
}

Engine::Engine(ProviderDefinition definition, std::any meta) : Engine(std::move(definition)) {
  meta_ = std::move(meta);
}

std::any Engine::meta() const {
  std::lock_guard<std::mutex> lock(mu_);
  return meta_;
}

Engine::PrepareResult Engine::PrepareProviderConfig(const Value& config) const {
  PrepareResult result;
  const Value prepared = WithDefaults(definition_.settings, config, Defaults::kAll, "", {}, &result.diagnostics);
  if (HasErrors(result.diagnostics)) return result;
  ValidateObject(definition_.settings, prepared, "", {}, &result.diagnostics);
  result.prepared_config = prepared;
  return result;
}

Diagnostics Engine::Configure(const Value& config, const std::string& host_version) {
  Diagnostics diags;
  const Value settings = WithDefaults(definition_.settings, config, Defaults::kAll, "", {}, &diags);
  CheckRequired(definition_.settings, settings, "", {}, &diags);
  if (HasErrors(diags) || !definition_.configure) return diags;
  ResourceData data(&definition_.settings, Value(), settings);
  data.SetHostVersion(host_version);
  base::Result<std::any> meta = Guarded([&] { return definition_.configure(data); });
  const base::Status configured = WithMisuse("provider", data, meta.ok() ? base::Status() : meta.status());
  if (!configured.ok()) {
    AddStatus(&diags, configured, definition_);
    return diags;
  }
  std::lock_guard<std::mutex> lock(mu_);
  meta_ = std::move(meta).value();
  return diags;
}

Diagnostics Engine::ValidateResourceConfig(const std::string& type, const Value& config) const {
  Diagnostics diags;
  const ResourceType* rt = FindResource(definition_, type, &diags);
  if (rt == nullptr) return diags;
  diags = ValidateConfig(rt->schema, rt->deprecation_message, config, type, rt->config_checks);
  CheckTimeouts(*rt, config, &diags);
  return diags;
}

Diagnostics Engine::ValidateDataSourceConfig(const std::string& type, const Value& config) const {
  Diagnostics diags;
  const DataSourceType* dt = FindDataSource(definition_, type, &diags);
  return dt ? ValidateConfig(dt->schema, dt->deprecation_message, config) : diags;
}

Engine::PlanResult Engine::PlanResourceChange(const std::string& type, const Value& prior_state,
                                              const Value& proposed_new_state, const Value& config,
                                              const std::string& prior_private) const {
  PlanResult result;
  result.planned_private = prior_private;
  const ResourceType* found = FindResource(definition_, type, &result.diagnostics);
  if (found == nullptr || proposed_new_state.is_null()) return result;  // unknown, or destroy
  const ResourceType& rt = *found;
  const Value cfg = ConfigWithDefaults(rt.schema, config, Defaults::kAll, &result.diagnostics);
  CheckRequired(rt.schema, cfg, "", {}, &result.diagnostics);
  CheckTimeouts(rt, config, &result.diagnostics);
  if (HasErrors(result.diagnostics)) return result;

  const bool creating = !HasId(prior_state);
  std::map<std::string, Value> planned;
  for (const auto& [name, a] : rt.schema) {
    const Value& wanted = cfg.field(name);
    if (creating) {
      planned.emplace(name, a.computed && wanted.is_null() ? Value::Unknown() : wanted);
      continue;
    }
    const Value& prior = prior_state.field(name);
    if (a.computed && wanted.is_null()) {
      planned.emplace(name, prior);  // computed, or optional+computed left out: keeps its value
    } else if (Equivalent(a, wanted, prior)) {
      planned.emplace(name, prior);
    } else {
      planned.emplace(name, wanted);
      if ((a.force_new || !rt.update) && !ComputedOnly(a)) {
        result.requires_replace.push_back({PathStep::Attribute(name)});
      }
    }
  }
  if (creating) {
    planned[kId] = Value::Unknown();
  } else if (!result.requires_replace.empty()) {
    // A replacement is a new object: whatever the provider computes is
    // unknown again.
    for (const auto& [name, a] : rt.schema) {
      if (a.computed && cfg.field(name).is_null()) planned[name] = Value::Unknown();
    }
    planned[kId] = Value::Unknown();
  } else {
    planned[kId] = prior_state.field(kId);
  }
  // Timeouts never force a replacement: they change no object.
  result.planned_state = WithTimeoutsOf(rt, Value::Object(std::move(planned)), config);
  result.planned_identity = IdentityOfState(rt, result.planned_state);
  if (!result.planned_identity.is_wholly_known()) {
    // The same object keeps its identity. A new one has none before the
    // apply: Terraform takes an unknown one but then fails to write the plan
    // as JSON ("value is not known").
    result.planned_identity =
        !creating && result.requires_replace.empty() ? IdentityOfState(rt, prior_state) : Value();
  }
  return result;
}

Engine::ApplyResult Engine::ApplyResourceChange(const std::string& type, const Value& prior_state,
                                                const Value& planned_state, const Value& config,
                                                const std::string& planned_private) const {
  ApplyResult result = Apply(type, prior_state, planned_state, config, planned_private);
  auto it = definition_.resources.find(type);
  if (it != definition_.resources.end()) result.identity = IdentityOfState(it->second, result.new_state);
  return result;
}

Engine::ApplyResult Engine::Apply(const std::string& type, const Value& prior_state, const Value& planned_state,
                                  const Value& config, const std::string& planned_private) const {
  ApplyResult result;
  result.private_data = planned_private;
  const ResourceType* found = FindResource(definition_, type, &result.diagnostics);
  if (found == nullptr) {
    result.new_state = prior_state;
    return result;
  }
  const ResourceType& rt = *found;
  const std::any meta = this->meta();

  if (planned_state.is_null()) {
    if (prior_state.is_null()) return result;
    ResourceData data(&rt.schema, prior_state, Value());
    data.SetTimeouts(type, rt.timeouts, prior_state.field(kTimeoutsBlockName));
    const base::Status s = Run(rt.delete_, type, data, meta);
    if (!s.ok()) {
      result.new_state = prior_state;  // still there
      AddStatus(&result.diagnostics, s, definition_);
      // Hosts tie a failed delete to no configuration block (there may be
      // none left), so the diagnostic itself names the object.
      std::string& detail = result.diagnostics.back().detail;
      detail = base::Format("Deleting %s %q failed; it stays in the state.", {type, data.Id()}) +
               (detail.empty() ? "" : "\n" + detail);
    }
    return result;
  }

  if (!HasId(prior_state)) {
    ResourceData data(&rt.schema, Value(), planned_state);
    data.SetTimeouts(type, rt.timeouts, planned_state.field(kTimeoutsBlockName));
    data.MarkNewResource(true);
    const base::Status s = Run(rt.create, type, data, meta);
    AddStatus(&result.diagnostics, s, definition_);
    if (data.Id().empty() && NamesAnObject(data.LastSetId())) {
      // The create's own read-back lost the object it made: recorded with
      // an error (tainted), the host replaces it instead of forgetting it.
      data.SetId(data.LastSetId());
      result.diagnostics.push_back(Error(
          base::Format("%s: object %q was created but could not be read back", {type, data.Id()})));
    }
    if (!NamesAnObject(data.Id())) {
      // Without an id the host would lose track of whatever was created.
      if (s.ok()) {
        result.diagnostics.push_back(Error(
            data.Id().empty()
                ? base::Format("%s: create returned no id and no error", {type})
                : base::Format("%s: create returned no id (%q) and no error", {type, data.Id()})));
      }
      return result;
    }
    result.new_state = WithTimeoutsOf(rt, FinishedState(data, Value(), s, OnError::kKeepWhatWasSet), planned_state);
    return result;
  }

  ResourceData data(&rt.schema, prior_state, planned_state);
  data.SetTimeouts(type, rt.timeouts, planned_state.field(kTimeoutsBlockName));
  if (!rt.update || OnlyTimeoutsChange(prior_state, planned_state)) {
    // Only values that need no call changed (a plan never updates a type
    // without update in place otherwise).
    result.new_state = WithTimeoutsOf(rt, data.State(), planned_state);
    return result;
  }
  // A failed update records what the object was, bar what the callback
  // knows the API took: recording the plan would tell the host the API took
  // what it refused, and the change would never be planned again.
  const base::Status s = Run(rt.update, type, data, meta);
  // The new timeouts hold for the next try either way.
  result.new_state = WithTimeoutsOf(rt, FinishedState(data, prior_state, s, OnError::kKeepStored), planned_state);
  AddStatus(&result.diagnostics, s, definition_);
  return result;
}

Engine::ReadResult Engine::ReadResource(const std::string& type, const Value& current_state,
                                        const std::string& private_data, const Value& current_identity) const {
  ReadResult result;
  result.private_data = private_data;
  const ResourceType* rt = FindResource(definition_, type, &result.diagnostics);
  if (rt == nullptr) {
    result.new_state = current_state;
    result.identity = current_identity;
    return result;
  }
  if (current_state.is_null()) return result;
  ResourceData data(&rt->schema, current_state, Value());
  data.SetTimeouts(type, rt->timeouts, current_state.field(kTimeoutsBlockName));
  const base::Status s = Run(rt->read, type, data, meta());
  AddStatus(&result.diagnostics, s, definition_);
  const std::string stored_id = current_state.field(kId).as_string();
  if (!data.Id().empty() && data.Id() != stored_id) {
    // A read that comes back under another id has read something else:
    // recording it would orphan the object the state names.
    result.new_state = current_state;
    result.identity = current_identity.is_null() ? IdentityOfState(*rt, current_state) : current_identity;
    result.diagnostics.push_back(Error(base::Format(
        "%s: the read of %q came back naming %q; the state keeps %q", {type, stored_id, data.Id(), stored_id})));
    return result;
  }
  result.new_state = WithTimeoutsOf(*rt, FinishedState(data, current_state, s, OnError::kKeepWhatWasSet),
                                    current_state);
  result.identity = IdentityOfState(*rt, result.new_state);
  if (!result.new_state.is_null() && Contradicts(result.identity, current_identity)) {
    // Same id, another object (the API reused the id): recording it would
    // tell the host its object is this one.
    result.diagnostics.push_back(Error(
        base::Format("%s: the read of %q found another object: its identity is %s, the state's %s; the state "
                     "keeps its own",
                     {type, stored_id, result.identity.DebugString(), current_identity.DebugString()})));
    result.new_state = current_state;
    result.identity = current_identity;
  }
  return result;
}

Engine::ImportResult Engine::ImportResourceState(const std::string& type, const std::string& id) const {
  ImportResult result;
  const ResourceType* found = FindResource(definition_, type, &result.diagnostics);
  if (found == nullptr) return result;
  const ResourceType& rt = *found;
  if (!rt.import) {
    result.diagnostics.push_back(Error(base::Format("resource %s doesn't support import", {type})));
    return result;
  }
  ResourceData data(&rt.schema, Value(), Value());
  data.SetId(id);
  const base::Status s = Run(rt.import, type, data, meta());
  if (!s.ok()) {
    AddStatus(&result.diagnostics, s, definition_);
    return result;
  }
  if (data.Id().empty()) {
    result.diagnostics.push_back(Error(base::Format("%s: import returned no id", {type})));
    return result;
  }
  // The host reads the object next, as in a refresh.
  result.imported.push_back(ImportedResource{type, data.State(), {}, IdentityOfState(rt, data.State())});
  return result;
}

Engine::ImportResult Engine::ImportResourceStateByIdentity(const std::string& type, const Value& identity) const {
  ImportResult result;
  const ResourceType* found = FindResource(definition_, type, &result.diagnostics);
  if (found == nullptr) return result;
  const ResourceType& rt = *found;
  if (!rt.identity.declared()) {
    result.diagnostics.push_back(Error(base::Format("resource %s has no identity to import by", {type})));
    return result;
  }
  ResourceData data(&rt.schema, Value(), Value());
  for (const auto& a : rt.identity.attributes) {
    const Value& part = identity.field(a.name);
    if (part.is_null()) {
      if (a.required_for_import) {
        result.diagnostics.push_back(Error(base::Format("%s: the identity to import lacks %q", {type, a.name}),
                                           {PathStep::Attribute(a.name)}));
      }
      continue;
    }
    if (a.name == kId) {
      data.SetId(part.as_string());
    } else {
      data.Set(a.name, part);
    }
  }
  if (HasErrors(result.diagnostics)) return result;
  base::Status s = WithMisuse(type, data, base::Status());
  if (s.ok() && rt.identity.set_id) s = Run(rt.identity.set_id, type, data, meta());
  if (!s.ok()) {
    AddStatus(&result.diagnostics, s, definition_);
    return result;
  }
  if (!NamesAnObject(data.Id())) {
    result.diagnostics.push_back(Error(base::Format("%s: the identity to import names no object", {type})));
    return result;
  }
  result.imported.push_back(ImportedResource{type, data.State(), {}, IdentityOfState(rt, data.State())});
  return result;
}

Value Engine::IdentityOf(const std::string& type, const Value& state) const {
  auto it = definition_.resources.find(type);
  return it == definition_.resources.end() ? Value() : IdentityOfState(it->second, state);
}

Diagnostics Engine::CheckMove(const std::string& source_address, const std::string& source_type,
                              const std::string& target_type) const {
  Diagnostics diags;
  if (FindResource(definition_, target_type, &diags) == nullptr) return diags;
  // OpenTofu sends only the provider name the source type implies
  // ("zelt" for zelt_x), Terraform the whole address.
  const std::string source = Lower(source_address);
  const bool own = std::any_of(definition_.addresses.begin(), definition_.addresses.end(), [&](const std::string& a) {
    const std::string address = Lower(a);
    return address == source ||
           (source.find('/') == std::string::npos && address.substr(address.rfind('/') + 1) == source);
  });
  if (!own) {
    diags.push_back(Error(base::Format("cannot move %s of provider %q to %s: only this provider's own types "
                                       "move here",
                                       {source_type, source_address, target_type})));
    return diags;
  }
  std::string accepted;
  for (const auto& move : definition_.moves) {
    if (move.from == source_type && move.to == target_type) return diags;
    if (move.to == target_type) accepted += (accepted.empty() ? "" : ", ") + move.from;
  }
  diags.push_back(Error(base::Format(
      "cannot move %s to %s: %s", {source_type, target_type,
                                   accepted.empty() ? std::string("no type moves to it")
                                                    : base::Format("only %s can move to it", {accepted})})));
  return diags;
}

Diagnostics Engine::ValidateListResourceConfig(const std::string& type, const Value& config) const {
  Diagnostics diags;
  const ListResourceType* lt = FindList(definition_, type, &diags);
  return lt ? ValidateConfig(lt->schema, "", config) : diags;
}

void Engine::ListResource(const std::string& type, const Value& config, bool include_resource_object,
                          int64_t limit, ListSink sink) const {
  Diagnostics diags;
  const ListResourceType* lt = FindList(definition_, type, &diags);
  const ResourceType* rt = lt ? FindResource(definition_, type, &diags) : nullptr;
  Value cfg;
  if (rt != nullptr) {
    cfg = WithDefaults(lt->schema, config, Defaults::kAll, "", {}, &diags);
    CheckRequired(lt->schema, cfg, "", {}, &diags);
  }
  if (HasErrors(diags)) {
    sink.send(ListEvent{{}, {}, {}, std::move(diags)});
    return;
  }
  if (limit <= 0) return;
  const std::any meta = this->meta();
  ListResults::Listed listed{
      &rt->schema, [&](ResourceData& object) { return Run(rt->read, type, object, meta); },
      [rt](const Value& state) { return IdentityOfState(*rt, state); }};
  ListResults results(std::move(listed), include_resource_object, limit, std::move(sink));
  ResourceData data(&lt->schema, Value(), cfg);
  const base::Status s = WithMisuse(type, data, Guarded([&] { return lt->list(data, results, meta); }));
  results.Finish(s);
}

Engine::FunctionResult Engine::CallFunction(const std::string& name, const std::vector<Value>& arguments) const {
  FunctionResult result;
  auto it = definition_.functions.find(name);
  if (it == definition_.functions.end()) {
    result.error = base::Format("this provider has no function %q", {name});
    return result;
  }
  const Function& f = it->second;
  if (arguments.size() != f.parameters.size()) {
    result.error = base::Format("%s takes %d arguments, not %d",
                                {name, int64_t(f.parameters.size()), int64_t(arguments.size())});
    return result;
  }
  // The host holds these back itself; a host that does not is answered at
  // the argument.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const FunctionParameter& p = f.parameters[i];
    const char* fault = !arguments[i].is_wholly_known()             ? "is not known yet"
                        : arguments[i].is_null() && !p.allow_null ? "must not be null"
                                                                  : nullptr;
    if (fault) {
      result.error = base::Format("%s %s", {p.name, fault});
      result.argument = i;
      return result;
    }
  }
  const base::Result<Value> value = Guarded([&] { return f.call(arguments); });
  if (!value.ok()) {
    result.error = value.status().message();
    result.argument = ErrorArgument(value.status());
    if (result.argument && *result.argument >= arguments.size()) result.argument.reset();
    return result;
  }
  if (value->is_null()) return result;
  auto conformed = Conform(f.return_type, *value, "result");
  if (!conformed.ok()) {
    result.error = base::Format("%s produced an invalid result: %s", {name, conformed.status().message()});
    return result;
  }
  result.result = std::move(conformed).value();
  return result;
}

Engine::DataSourceResult Engine::ReadDataSource(const std::string& type, const Value& config) const {
  DataSourceResult result;
  const DataSourceType* found = FindDataSource(definition_, type, &result.diagnostics);
  if (found == nullptr) return result;
  const DataSourceType& dt = *found;
  const Value cfg = ConfigWithDefaults(dt.schema, config, Defaults::kAll, &result.diagnostics);
  CheckRequired(dt.schema, cfg, "", {}, &result.diagnostics);
  if (HasErrors(result.diagnostics)) return result;
  ResourceData data(&dt.schema, Value(), cfg);
  const base::Status s = Run(dt.read, type, data, meta());
  if (!s.ok()) {
    AddStatus(&result.diagnostics, s, definition_);
    return result;
  }
  if (data.Id().empty()) data.SetId("-");
  result.state = data.State();
  return result;
}

}  // namespace framework

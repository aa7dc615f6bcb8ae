/*
 * Resolves dotted keys against a schema and two value trees, and gathers a callback's writes on
 * top of them. A read splits the key, picks the top-level value and walks down value and schema in
 * step, then fills unset parts with zero values. Writes are conformed to the schema and kept per
 * top-level name, so the two input trees stay as constructed. The id is held apart from the
 * attributes and merged in when the resulting state is built. Mistakes by the callback are
 * collected in one list rather than returned.
 */
#include "framework/resource_data.h"

#include <cstdlib>
#include <map>
#include <set>

#include "base/text.h"
#include "framework/schema_value.h"

namespace framework {
namespace {

constexpr std::string_view kIdKey = "id";

// The parts are views into `key` and live no longer than its text. "probe.0.port" gives three
// parts; an empty key gives one empty part, so Locate may always use parts[0].
std::vector<std::string_view> SplitKey(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = key.find('.', start);
    parts.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ParseIndex(std::string_view text, size_t* index) {
  // At most nine digits keeps the number below 1,000,000,000, so the sum below cannot overflow
  // even a 32-bit size_t.
  if (text.empty() || text.size() > 9) return false;
  size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  *index = n;
  return true;
}

// What sits at a key: the raw value and the schema that describes it. A
// block element has no Attribute of its own, so it carries its block.
struct Located {
  // False means the schema does not declare the key. A declared key without a value is valid and
  // holds null.
  bool valid = false;
  Value value;
  const Attribute* attribute = nullptr;
  const SchemaMap* block = nullptr;  // set for a whole block element
  bool is_count = false;             // "list.#" / "map.%"
};

// Starts at part 1, as the caller has already resolved part 0. During the walk exactly one of
// `attribute` and `block` is set: for "probe.0.port", "0" picks an element and sets `block`, then
// "port" is looked up in that block and sets `attribute` again. Which keys are valid depends on
// the schema alone, never on the values.
Located Descend(const Attribute& top, Value value, const std::vector<std::string_view>& parts) {
  Located at{true, std::move(value), &top, nullptr, false};
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (at.block != nullptr) {
      auto it = at.block->find(std::string(part));
      if (it == at.block->end()) return {};
      at.value = at.value.field(it->first);
      at.attribute = &it->second;
      at.block = nullptr;
      continue;
    }
    const Attribute& attr = *at.attribute;
    // A count is recognised only as the last part, and before map entries are looked up, so a map
    // entry named just "#" or "%" cannot be reached by key.
    if ((part == "#" || part == "%") && i + 1 == parts.size() &&
        (attr.kind == AttributeKind::kList || attr.kind == AttributeKind::kSet ||
         attr.kind == AttributeKind::kMap)) {
      const size_t n = attr.kind == AttributeKind::kMap ? at.value.fields().size() : at.value.elements().size();
      at.value = Value::Int(static_cast<int64_t>(n));
      at.is_count = true;
      at.attribute = &PrimitiveElement(AttributeKind::kInt);
      return at;
    }
    if (attr.kind == AttributeKind::kMap) {
      // Map keys may hold dots: the rest of the key names the entry.
      std::string entry(part);
      // For "labels.a.b" this joins "a" and "b" into the entry name "a.b".
      for (size_t j = i + 1; j < parts.size(); ++j) entry += "." + std::string(parts[j]);
      at.value = at.value.field(entry);
      at.attribute = &PrimitiveElement(attr.element_kind.value_or(AttributeKind::kString));
      return at;
    }
    // Nothing lies below a scalar, so a key that goes on past one is undeclared.
    if (attr.kind != AttributeKind::kList && attr.kind != AttributeKind::kSet) return {};
    size_t index = 0;
    if (!ParseIndex(part, &index)) return {};
    const auto& elements = at.value.elements();
    // An index past the end is no mistake: the element is null, and the schema still checks the
    // rest of the key.
    at.value = index < elements.size() ? elements[index] : Value();
    if (attr.is_block()) {
      at.block = &attr.element_block->attributes;
      at.attribute = nullptr;
    } else {
      at.attribute = &PrimitiveElement(*attr.element_kind);
    }
  }
  return at;
}

Value ZeroFilled(const Located& at) {
  // Built from the block's schema rather than from the value, so every declared field is present
  // even when the element is null.
  if (at.block != nullptr) {
    std::map<std::string, Value> fields;
    for (const auto& [name, attribute] : *at.block) {
      fields.emplace(name, WithZeroes(attribute, at.value.field(name)));
    }
    return Value::Object(std::move(fields));
  }
  return WithZeroes(*at.attribute, at.value);
}

// Both sides must come from the same key; the schema then gives them the same shape, so testing
// `a.block` covers `b` too. Block elements are compared zero-filled, so an unset int field equals
// a stored 0.
bool ReadEquivalent(const Located& a, const Located& b) {
  if (a.block != nullptr) return ZeroFilled(a) == ZeroFilled(b);
  return Equivalent(*a.attribute, a.value, b.value);
}

// States never hold unknown values: what is still unknown after a callback
// was not set by it and becomes null.
Value WithoutUnknowns(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kUnknown: return Value();
    case Value::Kind::kList:
    case Value::Kind::kSet: {
      std::vector<Value> out;
      for (const auto& e : v.elements()) {
        // Unknown elements are dropped, while unknown map entries and object fields stay as null:
        // [1, unknown, 3] becomes [1, 3], but {a: unknown} becomes {a: null}.
        if (!e.is_unknown()) out.push_back(WithoutUnknowns(e));
      }
      return v.kind() == Value::Kind::kList ? Value::List(std::move(out)) : Value::Set(std::move(out));
    }
    case Value::Kind::kMap:
    case Value::Kind::kObject: {
      std::map<std::string, Value> out;
      for (const auto& [k, f] : v.fields()) out.emplace(k, WithoutUnknowns(f));
      return v.kind() == Value::Kind::kMap ? Value::Map(std::move(out)) : Value::Object(std::move(out));
    }
    default: return v;
  }
}

// Values from the host arrive in its own set order; reads must see ours.
Value Canonical(const SchemaMap& schema, const Value& object) {
  // A null tree must stay null, since the constructor and Current test for it to choose between
  // state and configuration.
  if (object.kind() != Value::Kind::kObject) return object;
  std::map<std::string, Value> fields = object.fields();
  for (auto& [name, v] : fields) {
    auto it = schema.find(name);
    if (it == schema.end()) continue;
    // A value that does not conform is kept as it came, without recording misuse, as the callback
    // did not write it.
    if (auto conformed = Conform(it->second, v, name); conformed.ok()) v = std::move(conformed).value();
  }
  return Value::Object(std::move(fields));
}

}  // namespace

struct ResourceData::Rep {
  const SchemaMap* schema = nullptr;
  Value state;
  Value config;
  // Conformed values by top-level name. The id is never here, because Set hands it to SetId.
  std::map<std::string, Value, std::less<>> writes;
  std::string id;
  // Outlives a later SetId(""), which empties only `id`.
  std::string last_set_id;
  std::set<std::string, std::less<>> applied;
  bool new_resource = false;
  std::string host_version;
  // Like `applied`, only recorded here: State() takes neither into account, so keeping stored
  // attributes after an error is up to the caller.
  bool partial = false;
  std::string type;
  Timeouts timeouts;
  Value configured_timeouts;
  // Reads are const but still record what they got wrong.
  mutable std::vector<std::string> misuse;

  // The top-level value a read sees: what the callback set, else the value
  // being applied, else the stored one.
  Value Current(const std::string& name) const {
    if (auto it = writes.find(name); it != writes.end()) return it->second;
    // The choice is made for the whole tree, not per attribute: with a configuration present, an
    // attribute it leaves null reads as unset even if the state holds a value.
    return config.is_null() ? state.field(name) : config.field(name);
  }

  // Where `key` leads; an undeclared key is recorded as misuse.
  Located Locate(std::string_view key, bool from_state) const {
    const auto parts = SplitKey(key);
    auto it = schema->find(std::string(parts[0]));
    Located at;
    if (it != schema->end()) {
      // Reading from the state bypasses the callback's writes, which gives HasChange and GetChange
      // their "before" side.
      Value top = from_state ? state.field(it->first) : Current(it->first);
      at = Descend(it->second, std::move(top), parts);
    }
    // Covers both an unknown top-level name and a walk that failed further down.
    if (!at.valid) misuse.push_back(base::Format("reading undeclared attribute %q", {key}));
    return at;
  }
};

ResourceData::ResourceData(const SchemaMap* schema, Value state, Value config)
    : rep_(std::make_unique<Rep>()) {
  rep_->schema = schema;
  rep_->state = Canonical(*schema, state);
  rep_->config = Canonical(*schema, config);
  // A stored object's id wins over one in the configuration, which counts only when there is no
  // state. The id is assigned without SetId, so LastSetId() stays empty until the callback sets
  // one.
  const Value& id_source = rep_->state.is_null() ? rep_->config : rep_->state;
  rep_->id = id_source.field(std::string(kIdKey)).as_string();
}

// Defined here because unique_ptr needs the complete Rep to destroy it.
ResourceData::~ResourceData() = default;
// Copies the whole Rep, so writes and misuse of the two objects diverge from here on; only the
// schema pointer is shared.
ResourceData::ResourceData(const ResourceData& other) : rep_(std::make_unique<Rep>(*other.rep_)) {}
ResourceData& ResourceData::operator=(const ResourceData& other) {
  if (this != &other) rep_ = std::make_unique<Rep>(*other.rep_);
  return *this;
}
// A moved-from object has no Rep left and may only be destroyed or assigned to.
ResourceData::ResourceData(ResourceData&&) noexcept = default;
ResourceData& ResourceData::operator=(ResourceData&&) noexcept = default;

Value ResourceData::Get(std::string_view key) const {
  // The id is answered before any schema lookup, so it can be read even if the schema does not
  // declare it.
  if (key == kIdKey) return Value::String(rep_->id);
  const Located at = rep_->Locate(key, false);
  if (!at.valid) return Value();
  return ZeroFilled(at);
}

std::string ResourceData::GetString(std::string_view key) const { return Get(key).as_string(); }
int64_t ResourceData::GetInt(std::string_view key) const { return Get(key).as_int(); }
bool ResourceData::GetBool(std::string_view key) const { return Get(key).as_bool(); }

std::vector<std::string> ResourceData::GetStringList(std::string_view key) const {
  std::vector<std::string> out;
  // Held by name: elements() refers into the value, which a range-for over
  // the temporary would destroy before the loop runs.
  const Value list = Get(key);
  for (const auto& e : list.elements()) out.push_back(e.as_string());
  return out;
}

std::pair<Value, bool> ResourceData::GetOk(std::string_view key) const {
  if (key == kIdKey) return {Value::String(rep_->id), !rep_->id.empty()};
  const Located at = rep_->Locate(key, false);
  if (!at.valid) return {Value(), false};
  // Judged on the raw value, before zero-filling. A configured 0 or "" therefore counts as absent,
  // just like an unset attribute.
  const bool present = at.value.is_wholly_known() && !IsZeroValue(at.value);
  return {ZeroFilled(at), present};
}

bool ResourceData::HasChange(std::string_view key) const {
  if (key == kIdKey) return rep_->state.field(std::string(kIdKey)).as_string() != rep_->id;
  const Located now = rep_->Locate(key, false);
  // Returning here keeps an undeclared key from being recorded twice, once for each side.
  if (!now.valid) return false;
  const Located before = rep_->Locate(key, true);
  if (!before.valid) return false;
  return !ReadEquivalent(before, now);
}

std::pair<Value, Value> ResourceData::GetChange(std::string_view key) const {
  if (key == kIdKey) {
    return {Value::String(rep_->state.field(std::string(kIdKey)).as_string()), Value::String(rep_->id)};
  }
  const Located now = rep_->Locate(key, false);
  if (!now.valid) return {Value(), Value()};
  const Located before = rep_->Locate(key, true);
  if (!before.valid) return {Value(), Value()};
  return {ZeroFilled(before), ZeroFilled(now)};
}

void ResourceData::Set(std::string_view key, Value value) {
  if (key == kIdKey) {
    // Null is let through; any other kind but string, unknown included, leaves the id as it was.
    if (!value.is_null() && value.kind() != Value::Kind::kString) {
      rep_->misuse.push_back("setting \"id\": expected string");
      return;
    }
    SetId(value.as_string());
    return;
  }
  // The key is looked up whole, without splitting, so "probe.0.port" is refused as undeclared:
  // nested values are written through their top-level attribute.
  auto it = rep_->schema->find(std::string(key));
  if (it == rep_->schema->end()) {
    rep_->misuse.push_back(base::Format("setting undeclared attribute %q", {key}));
    return;
  }
  auto conformed = Conform(it->second, value, key);
  // A refused write leaves an earlier successful write to the same attribute in place.
  if (!conformed.ok()) {
    rep_->misuse.push_back(base::Format("setting %q: %s", {key, conformed.status().message()}));
    return;
  }
  rep_->writes.insert_or_assign(it->first, std::move(conformed).value());
}

void ResourceData::SetStringSet(std::string_view key, const std::vector<std::string>& items) {
  std::vector<Value> elements;
  for (const auto& s : items) elements.push_back(Value::String(s));
  Set(key, Value::Set(std::move(elements)));
}

void ResourceData::SetStringList(std::string_view key, const std::vector<std::string>& items) {
  std::vector<Value> elements;
  for (const auto& s : items) elements.push_back(Value::String(s));
  Set(key, Value::List(std::move(elements)));
}

const std::vector<std::string>& ResourceData::Misuse() const { return rep_->misuse; }

const std::string& ResourceData::Id() const { return rep_->id; }
void ResourceData::SetId(std::string id) {
  // Must precede the move below, which empties `id`. After SetId("42") and SetId(""), the id is
  // empty and the last set id is still "42".
  if (!id.empty()) rep_->last_set_id = id;
  rep_->id = std::move(id);
}

const std::string& ResourceData::LastSetId() const { return rep_->last_set_id; }

void ResourceData::MarkApplied(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    auto it = rep_->schema->find(std::string(name));
    if (it == rep_->schema->end()) {
      rep_->misuse.push_back(base::Format("marking undeclared attribute %q as applied", {name}));
      // The other names in the call are still marked.
      continue;
    }
    rep_->applied.insert(it->first);
  }
}

bool ResourceData::IsApplied(std::string_view name) const { return rep_->applied.count(name) > 0; }

const std::string& ResourceData::HostVersion() const { return rep_->host_version; }
void ResourceData::SetHostVersion(std::string version) { rep_->host_version = std::move(version); }
bool ResourceData::IsNewResource() const { return rep_->new_resource; }
void ResourceData::MarkNewResource(bool is_new) { rep_->new_resource = is_new; }

WaitLimit ResourceData::WaitLimitFor(Operation op) const {
  const std::string name(OperationName(op));
  if (!rep_->timeouts.Declares(op)) {
    rep_->misuse.push_back(base::Format("waiting under timeout %q, which the type does not declare", {name}));
    return {};
  }
  std::string setting = std::string(kTimeoutsBlockName) + "." + name;
  if (!rep_->type.empty()) setting += " of " + rep_->type;
  return {ConfiguredTimeout(rep_->timeouts, rep_->configured_timeouts, op), std::move(setting)};
}

// Has to run before the callback waits: until then WaitLimitFor sees default-constructed timeouts
// and no type name.
void ResourceData::SetTimeouts(std::string type, Timeouts defaults, Value configured) {
  rep_->type = std::move(type);
  rep_->timeouts = defaults;
  rep_->configured_timeouts = std::move(configured);
}

void ResourceData::Partial(bool on) { rep_->partial = on; }
bool ResourceData::IsPartial() const { return rep_->partial; }

Value ResourceData::State() const {
  std::map<std::string, Value> fields;
  // Walks the schema, so names it does not declare are left out. Attributes the callback did not
  // write keep their planned value, or the stored one when there is no configuration.
  for (const auto& [name, _] : *rep_->schema) fields.emplace(name, WithoutUnknowns(rep_->Current(name)));
  // Comes after the loop so that the tracked id replaces whatever a schema attribute named "id"
  // put there. An empty id is recorded as null.
  fields.insert_or_assign(std::string(kIdKey), rep_->id.empty() ? Value() : Value::String(rep_->id));
  return Value::Object(std::move(fields));
}

const SchemaMap& ResourceData::schema() const { return *rep_->schema; }

}  // namespace framework

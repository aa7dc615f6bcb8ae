/*
 * Checks what a provider declares and returns the first inconsistency as an error.
 * CheckProviderDefinition() takes the settings first, then resources, list resources, functions,
 * moves and data sources. Schemas are walked recursively: CheckSchemaAt() hands each attribute to
 * CheckAttribute(), which goes back to it for nested blocks. Fault() puts the attribute's key
 * before a message and InType() the type's name, so an error reads from the outside in. The
 * definition is only read, never changed.
 */
#include "framework/definition_check.h"

#include <cctype>
#include <set>
#include <string>

#include "base/text.h"
#include "framework/schema_value.h"

namespace framework {
namespace {

bool IsPrimitive(AttributeKind kind) {
  return kind == AttributeKind::kString || kind == AttributeKind::kInt || kind == AttributeKind::kBool;
}

// Collection kinds end in the default branch and fit no value, so the callers also use this to
// refuse defaults on lists, sets and maps.
bool ValueFits(AttributeKind kind, const Value& v) {
  switch (kind) {
    case AttributeKind::kString: return v.kind() == Value::Kind::kString;
    case AttributeKind::kInt: return v.kind() == Value::Kind::kInt;
    case AttributeKind::kBool: return v.kind() == Value::Kind::kBool;
    default: return false;
  }
}

base::Status Fault(const std::string& key, std::string_view what) {
  return base::Status::Error(base::Format("%q: %s", {key, what}));
}

// Declared ahead because it and CheckAttribute() call each other.
base::Status CheckSchemaAt(const SchemaMap& schema, const std::string& prefix);

base::Status CheckAttribute(const std::string& key, const Attribute& a) {
  // Optional and computed count as one choice, so they may be combined. Required with either of
  // them gives 2 and is refused; none of the three gives 0.
  const int presence = (a.required ? 1 : 0) + (a.optional || a.computed ? 1 : 0);
  if (presence == 0) return Fault(key, "one of required, optional or computed must be set");
  if (presence > 1) return Fault(key, "a required attribute cannot also be optional or computed");
  // Such an attribute takes no environment default and no validation below.
  const bool computed_only = a.computed && !a.optional;

  if (IsPrimitive(a.kind)) {
    if (a.element_kind || a.element_block) return Fault(key, "a primitive attribute has no elements");
  } else {
    // The two sides are equal when both the element kind and the block are set or when neither is,
    // so exactly one of them passes.
    if (a.element_kind.has_value() == (a.element_block != nullptr)) {
      return Fault(key, "a collection needs either a primitive element kind or a block");
    }
    if (a.element_kind && !IsPrimitive(*a.element_kind)) {
      return Fault(key, "collection elements must be strings, ints or bools");
    }
    if (a.kind == AttributeKind::kMap && a.element_block) return Fault(key, "a map cannot hold blocks");
  }

  if (a.default_value) {
    // One of the three flags is known to be set by now, so ruling out required and computed leaves
    // attributes that are optional alone.
    if (a.required || a.computed) return Fault(key, "default needs an optional attribute that is not computed");
    if (!ValueFits(a.kind, *a.default_value)) return Fault(key, "default does not match the attribute's kind");
  }
  // Unlike a plain default, an environment default is also accepted on a required attribute and on
  // one that is both optional and computed. A fallback value is valid only along with a variable,
  // which the else branch enforces.
  if (!a.env_default.empty()) {
    if (computed_only) return Fault(key, "a computed-only attribute cannot have an environment default");
    if (!IsPrimitive(a.kind)) return Fault(key, "environment defaults are for strings, ints and bools");
    if (a.default_value) return Fault(key, "default and environment default exclude each other");
    if (a.env_fallback && !ValueFits(a.kind, *a.env_fallback)) {
      return Fault(key, "environment fallback does not match the attribute's kind");
    }
  } else if (a.env_fallback) {
    return Fault(key, "environment fallback without an environment variable");
  }
  if (a.validate && computed_only) return Fault(key, "a computed-only attribute has nothing to validate");
  if (a.set_hash && a.kind != AttributeKind::kSet) return Fault(key, "only sets take a hash function");
  if ((a.min_items != 0 || a.max_items != 0) && !a.is_block()) {
    return Fault(key, "item bounds apply to nested blocks only");
  }
  // A max_items of 0 sets no upper limit: a minimum of 2 with a maximum of 0 passes, while 3 with
  // 2 is refused.
  if (a.min_items < 0 || a.max_items < 0 || (a.max_items > 0 && a.min_items > a.max_items)) {
    return Fault(key, "invalid item bounds");
  }
  // The key grows by a dot at each level, so a fault in "port" within the block "rule" is reported
  // as "rule.port".
  if (a.is_block()) return CheckSchemaAt(a.element_block->attributes, key + ".");
  return base::Status();
}

base::Status CheckSchemaAt(const SchemaMap& schema, const std::string& prefix) {
  for (const auto& [name, attribute] : schema) {
    // There is no name to quote in this case, so the message carries no key.
    if (name.empty()) return base::Status::Error("attribute with an empty name");
    auto s = CheckAttribute(prefix + name, attribute);
    if (!s.ok()) return s;
  }
  return base::Status();
}

// Lets an OK status through, so callers need not test first. An error is rebuilt from its text
// alone; a payload would not be carried over.
base::Status InType(std::string_view what, const std::string& type, const base::Status& s) {
  if (s.ok()) return s;
  return base::Status::Error(base::Format("%s %q: %s", {what, type, s.message()}));
}

bool IsIdentifier(std::string_view name) {
  // The cast matters: the <cctype> functions are undefined for negative values, which a plain char
  // can hold for non-ASCII bytes. A leading underscore is allowed, a leading digit is not.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Hosts keep an identity in plain text and take its parts as import input:
// top-level primitives only, none of them secret.
base::Status CheckIdentity(const ResourceType& type) {
  const Identity& identity = type.identity;
  if (!identity.declared()) {
    // Having no identity is fine, but a set_id callback would then have no attributes to work
    // from.
    if (identity.set_id) return base::Status::Error("identity: set_id without identity attributes");
    return base::Status();
  }
  if (identity.version < 0) return base::Status::Error("identity: the version must not be negative");
  std::set<std::string> seen;
  for (const auto& a : identity.attributes) {
    if (!seen.insert(a.name).second) return Fault(a.name, "is named twice in the identity");
    // "id" is implicit in every type and CheckTypeSchema() keeps it out of the schema, so looking
    // it up would fail. The test comes after the insert, so a second "id" is still caught as a
    // duplicate.
    if (a.name == "id") continue;
    auto it = type.schema.find(a.name);
    if (it == type.schema.end()) return Fault(a.name, "identity attribute is not in the schema");
    if (!IsPrimitive(it->second.kind)) return Fault(a.name, "identity attributes must be strings, ints or bools");
    if (it->second.sensitive) return Fault(a.name, "a sensitive attribute cannot be part of the identity");
  }
  // Together with the next test this demands exactly one source for the id: either the identity
  // contains "id", or set_id finds it.
  if (!identity.Has("id") && !identity.set_id) {
    return base::Status::Error("identity: without \"id\" it needs set_id to find the id from its attributes");
  }
  if (identity.Has("id") && identity.set_id) return base::Status::Error("identity: set_id is for identities without \"id\"");
  return base::Status();
}

// A function's parameter or result: a primitive, or a collection of them.
base::Status CheckValueType(const std::string& key, const Attribute& a) {
  // Only the shape of the type is examined. Flags such as required or optional play no part here,
  // so a declaration that CheckAttribute() would refuse for lacking them can pass.
  if (IsPrimitive(a.kind)) {
    if (a.element_kind || a.element_block) return Fault(key, "a primitive type has no elements");
    return base::Status();
  }
  if (a.element_block || !a.element_kind || !IsPrimitive(*a.element_kind)) {
    return Fault(key, "a collection type holds strings, ints or bools");
  }
  return base::Status();
}

base::Status CheckFunction(const Function& f) {
  if (!f.call) return base::Status::Error("an implementation is required");
  std::set<std::string> names;
  for (const auto& p : f.parameters) {
    if (!IsIdentifier(p.name)) return Fault(p.name, "a parameter name must be an identifier");
    if (!names.insert(p.name).second) return Fault(p.name, "is a parameter name twice");
    if (auto s = CheckValueType(p.name, p.type); !s.ok()) return s;
  }
  // The return type has no name of its own, so faults in it are reported under "result".
  return CheckValueType("result", f.return_type);
}

base::Status CheckMoves(const ProviderDefinition& definition) {
  // Pairs are ordered: a move from a to b and another from b to a can both be declared, but the
  // same direction only once.
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& move : definition.moves) {
    const std::string pair = move.from + " -> " + move.to;
    if (!definition.resources.count(move.from) || !definition.resources.count(move.to)) {
      return base::Status::Error("move " + pair + ": both must be resource types of the provider");
    }
    if (move.from == move.to) return base::Status::Error("move " + pair + ": a type does not move to itself");
    if (!seen.insert({move.from, move.to}).second) return base::Status::Error("move " + pair + ": declared twice");
  }
  // Addresses are required only if there are moves, and are looked at after each move has passed
  // its own tests.
  if (!definition.moves.empty() && definition.addresses.empty()) {
    return base::Status::Error("moves need the provider's own addresses to accept them from");
  }
  return base::Status();
}

// A check names attributes of the type's own schema and has a body.
base::Status CheckConfigChecks(const SchemaMap& schema, const std::vector<ConfigCheck>& checks) {
  for (const ConfigCheck& c : checks) {
    if (!c.check) return base::Status::Error("a configuration check without a function");
    // Works on a copy, so that c.attribute can join the list and one loop tests them all. The
    // implicit "id" is not in the schema, so a check that names it is refused.
    std::vector<std::string> named = c.reads;
    named.push_back(c.attribute);
    for (const std::string& name : named) {
      if (schema.count(name) == 0) {
        return base::Status::Error(base::Format("a configuration check names undeclared attribute %q", {name}));
      }
    }
  }
  return base::Status();
}

// Used for resources and data sources. Provider settings and list resources go straight to
// CheckSchema(), where an attribute called "id" is accepted.
base::Status CheckTypeSchema(const SchemaMap& schema) {
  // Every type carries "id" implicitly; a declared one would shadow it.
  if (schema.count("id")) return Fault("id", "is reserved for the object's id");
  return CheckSchema(schema);
}

}  // namespace

// The empty prefix leaves top-level names as they are in messages.
base::Status CheckSchema(const SchemaMap& schema) { return CheckSchemaAt(schema, ""); }

base::Status CheckProviderDefinition(const ProviderDefinition& definition) {
  if (auto s = CheckSchema(definition.settings); !s.ok()) {
    return base::Status::Error("provider settings: " + s.message());
  }
  for (const auto& [name, type] : definition.resources) {
    auto s = CheckTypeSchema(type.schema);
    // From here on each test runs only while s is still OK, so the first fault is kept and
    // InType() wraps it once at the end.
    if (s.ok() && (!type.create || !type.read || !type.delete_)) {
      s = base::Status::Error("create, read and delete callbacks are required");
    }
    if (s.ok()) s = CheckIdentity(type);
    if (s.ok()) s = CheckConfigChecks(type.schema, type.config_checks);
    // The name is taken only if the type declares timeouts; without them an attribute may bear it.
    if (s.ok() && type.timeouts.declared() && type.schema.count(kTimeoutsBlockName)) {
      s = base::Status::Error("\"timeouts\" is the framework's block for declared timeouts, not an attribute");
    }
    if (!s.ok()) return InType("resource", name, s);
  }
  for (const auto& [name, type] : definition.list_resources) {
    auto s = CheckSchema(type.schema);
    // The resource loop has already run, so an identity found declared here has passed
    // CheckIdentity(). The end() test must stay first, because the iterator is dereferenced right
    // after it.
    auto listed = definition.resources.find(name);
    if (s.ok() && (listed == definition.resources.end() || !listed->second.identity.declared())) {
      s = base::Status::Error("a list type is named after a resource type with an identity");
    }
    if (s.ok() && !type.list) s = base::Status::Error("a list callback is required");
    if (!s.ok()) return InType("list resource", name, s);
  }
  for (const auto& [name, function] : definition.functions) {
    // The name is tested first; a function with a bad name is reported for that, whatever else is
    // wrong with it.
    auto s = IsIdentifier(name) ? CheckFunction(function) : base::Status::Error("the name must be an identifier");
    if (!s.ok()) return InType("function", name, s);
  }
  // These messages already name the pair of types, so InType() is not applied.
  if (auto s = CheckMoves(definition); !s.ok()) return s;
  // Data sources are checked apart from resources, and one may share its name with a resource
  // type.
  for (const auto& [name, type] : definition.data_sources) {
    auto s = CheckTypeSchema(type.schema);
    if (s.ok() && !type.read) s = base::Status::Error("a read callback is required");
    if (!s.ok()) return InType("data source", name, s);
  }
  return base::Status();
}

}  // namespace framework

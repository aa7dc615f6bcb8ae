// Attribute schemas: what a provider setting, resource or data source
// declares about each of its attributes. The framework validates, defaults,
// plans and converts values for the host from these declarations.
//
//   SchemaMap schema = {
//       {"zone", Attribute::String().Required().ForceNew()},
//       {"ttl", Attribute::Int().Optional().Default(Value::Int(3600))},
//       {"servers", Attribute::SetOf(AttributeKind::kString).Optional()},
//   };
#ifndef ZELT_FRAMEWORK_SCHEMA_H_
#define ZELT_FRAMEWORK_SCHEMA_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "framework/value.h"

namespace framework {

// kInt holds signed 32-bit numbers; values beyond that range are refused.
enum class AttributeKind { kString, kInt, kBool, kList, kSet, kMap };

struct Attribute;
using SchemaMap = std::map<std::string, Attribute>;

// The element of a list or set of nested blocks.
struct Block {
  SchemaMap attributes;
};

// Checks one known configuration value; `key` is the attribute's name.
// Returns the attribute's only error, or OK.
using ValidateFunc = std::function<base::Status(const Value& value, const std::string& key)>;

// Hash of one set element; equal hashes mean the same element.
using SetHashFunc = std::function<int(const Value& element)>;

struct Attribute {
  AttributeKind kind = AttributeKind::kString;
  // For lists, sets and maps: primitive elements, or (lists and sets only)
  // nested blocks. Exactly one is set for a collection.
  std::optional<AttributeKind> element_kind;
  std::shared_ptr<const Block> element_block;

  bool required = false;
  bool optional = false;
  bool computed = false;
  bool force_new = false;
  bool sensitive = false;

  std::optional<Value> default_value;
  // Default from the environment: the variable's value when it is set and not
  // empty, else `env_fallback` (no value at all when it is empty).
  std::string env_default;
  std::optional<Value> env_fallback;

  ValidateFunc validate;
  SetHashFunc set_hash;  // sets only; empty means the framework's own hash
  int min_items = 0;     // blocks: 0 means no bound
  int max_items = 0;
  std::string description;
  std::string deprecated;  // non-empty: using it yields a warning

  // Factories for each kind.
  static Attribute String() { return Of(AttributeKind::kString); }
  static Attribute Int() { return Of(AttributeKind::kInt); }
  static Attribute Bool() { return Of(AttributeKind::kBool); }
  static Attribute ListOf(AttributeKind element) { return Collection(AttributeKind::kList, element); }
  static Attribute SetOf(AttributeKind element) { return Collection(AttributeKind::kSet, element); }
  static Attribute MapOf(AttributeKind element) { return Collection(AttributeKind::kMap, element); }
  static Attribute ListOfBlocks(SchemaMap block) { return Nested(AttributeKind::kList, std::move(block)); }
  static Attribute SetOfBlocks(SchemaMap block) { return Nested(AttributeKind::kSet, std::move(block)); }

  // Chainable modifiers.
  Attribute& Required() { required = true; return *this; }
  Attribute& Optional() { optional = true; return *this; }
  Attribute& Computed() { computed = true; return *this; }
  Attribute& ForceNew() { force_new = true; return *this; }
  Attribute& Sensitive() { sensitive = true; return *this; }
  Attribute& Default(Value v) { default_value = std::move(v); return *this; }
  Attribute& EnvDefault(std::string var, std::optional<Value> fallback = std::nullopt) {
    env_default = std::move(var);
    env_fallback = std::move(fallback);
    return *this;
  }
  Attribute& Validate(ValidateFunc f) { validate = std::move(f); return *this; }
  Attribute& Hash(SetHashFunc f) { set_hash = std::move(f); return *this; }
  Attribute& MinItems(int n) { min_items = n; return *this; }
  Attribute& MaxItems(int n) { max_items = n; return *this; }
  Attribute& Description(std::string text) { description = std::move(text); return *this; }
  Attribute& Deprecated(std::string message) { deprecated = std::move(message); return *this; }

  bool is_block() const { return element_block != nullptr; }

 private:
  static Attribute Of(AttributeKind k) {
    Attribute a;
    a.kind = k;
    return a;
  }
  static Attribute Collection(AttributeKind k, AttributeKind element) {
    Attribute a = Of(k);
    a.element_kind = element;
    return a;
  }
  static Attribute Nested(AttributeKind k, SchemaMap block) {
    Attribute a = Of(k);
    a.element_block = std::make_shared<const Block>(Block{std::move(block)});
    return a;
  }
};

// Every resource and data source also has "id", an optional and computed
// string holding the object's id; type schemas never declare it themselves.
inline constexpr char kIdAttributeName[] = "id";
inline Attribute IdAttribute() {
  return Attribute::String().Optional().Computed().Description("The id of the object.");
}

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SCHEMA_H_

/*
 * Checks and normalises values against the attribute that declares them. Conform walks a value
 * recursively: blocks go through ConformBlock, which returns to Conform for their fields, and the
 * first error ends the walk. WithZeroes and ZeroFilledBlock recurse in the same way but report no
 * errors, replacing null and unknown parts by zero values. Equivalent joins the two, conforming
 * sets first and then comparing the zero-filled results.
 */
#include "framework/schema_value.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "base/text.h"
#include "framework/set.h"

namespace framework {
namespace {

std::string_view ValueKindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kUnknown: return "unknown";
    case Value::Kind::kString: return "string";
    case Value::Kind::kInt: return "int";
    case Value::Kind::kBool: return "bool";
    case Value::Kind::kList: return "list";
    case Value::Kind::kSet: return "set";
    case Value::Kind::kMap: return "map";
    case Value::Kind::kObject: return "object";
  }
  return "?";
}

base::Status KindError(std::string_view key, std::string_view want, const Value& got) {
  return base::Status::Error(base::Format("%s: expected %s, got %s",
                                          {key, want, ValueKindName(got.kind())}));
}

bool IsSequence(const Value& v) {
  return v.kind() == Value::Kind::kList || v.kind() == Value::Kind::kSet;
}

bool IsKeyed(const Value& v) {
  return v.kind() == Value::Kind::kMap || v.kind() == Value::Kind::kObject;
}

base::Result<Value> ConformBlock(const SchemaMap& block, const Value& element, std::string_view key) {
  if (element.is_unknown()) return element;
  if (!IsKeyed(element)) return KindError(key, "block", element);
  // Extra fields are refused first, since the loop over the schema below would drop them silently.
  for (const auto& [name, _] : element.fields()) {
    if (block.find(name) == block.end()) {
      return base::Status::Error(base::Format("%s: unknown field %q", {key, name}));
    }
  }
  std::map<std::string, Value> fields;
  // Going by the schema, not the element, gives each declared field an entry even when the element
  // leaves it out.
  for (const auto& [name, attribute] : block) {
    // Keys grow as the walk descends: field "port" of element 1 under "rules" is reported as
    // "rules.1.port".
    auto field = Conform(attribute, element.field(name), std::string(key) + "." + name);
    if (!field.ok()) return field.status();
    fields.emplace(name, std::move(field).value());
  }
  return Value::Object(std::move(fields));
}

// Fields the schema does not declare are left out of the result. A nested collection that is null
// becomes an empty one through ZeroValue, with no block invented inside it.
Value ZeroFilledBlock(const SchemaMap& block, const Value& element) {
  std::map<std::string, Value> fields;
  for (const auto& [name, attribute] : block) {
    fields.emplace(name, WithZeroes(attribute, element.field(name)));
  }
  return Value::Object(std::move(fields));
}

}  // namespace

std::string_view KindName(AttributeKind kind) {
  switch (kind) {
    case AttributeKind::kString: return "string";
    case AttributeKind::kInt: return "int";
    case AttributeKind::kBool: return "bool";
    case AttributeKind::kList: return "list";
    case AttributeKind::kSet: return "set";
    case AttributeKind::kMap: return "map";
  }
  return "?";
}

// The attributes are function-local statics, so the returned references stay valid after the call.
// Kinds other than int and bool, collections included, are treated as string.
const Attribute& PrimitiveElement(AttributeKind kind) {
  static const Attribute kString = Attribute::String().Optional();
  static const Attribute kInt = Attribute::Int().Optional();
  static const Attribute kBool = Attribute::Bool().Optional();
  switch (kind) {
    case AttributeKind::kInt: return kInt;
    case AttributeKind::kBool: return kBool;
    default: return kString;
  }
}

Value ZeroValue(const Attribute& attribute) {
  switch (attribute.kind) {
    case AttributeKind::kString: return Value::String("");
    case AttributeKind::kInt: return Value::Int(0);
    case AttributeKind::kBool: return Value::Bool(false);
    case AttributeKind::kList: return Value::List({});
    case AttributeKind::kSet: return Value::Set({});
    case AttributeKind::kMap: return Value::Map({});
  }
  return Value();
}

bool IsZeroValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull: return true;
    // Unknown is not zero here, although WithZeroes replaces it by a zero value.
    case Value::Kind::kUnknown: return false;
    case Value::Kind::kString: return value.as_string().empty();
    case Value::Kind::kInt: return value.as_int() == 0;
    case Value::Kind::kBool: return !value.as_bool();
    case Value::Kind::kList:
    case Value::Kind::kSet: return value.elements().empty();
    case Value::Kind::kMap:
    // An object counts as zero only without fields; one whose fields are all zero values does not.
    case Value::Kind::kObject: return value.fields().empty();
  }
  return false;
}

base::Result<Value> Conform(const Attribute& attribute, const Value& value, std::string_view key) {
  // Null passes for every kind, so a missing required attribute is not noticed here.
  if (value.is_null() || value.is_unknown()) return value;
  switch (attribute.kind) {
    case AttributeKind::kString:
      if (value.kind() != Value::Kind::kString) return KindError(key, "string", value);
      return value;
    case AttributeKind::kInt:
      if (value.kind() != Value::Kind::kInt) return KindError(key, "int", value);
      // Int attributes are 32-bit: a larger number would otherwise reach
      // request records truncated.
      if (value.as_int() < std::numeric_limits<int32_t>::min() ||
          value.as_int() > std::numeric_limits<int32_t>::max()) {
        // 2147483647 passes; 2147483648 ends here.
        return base::Status::Error(base::Format("%s: %d is out of the range of a 32-bit integer",
                                                {key, value.as_int()}));
      }
      return value;
    case AttributeKind::kBool:
      if (value.kind() != Value::Kind::kBool) return KindError(key, "bool", value);
      return value;
    case AttributeKind::kList:
    case AttributeKind::kSet: {
      if (!IsSequence(value)) return KindError(key, KindName(attribute.kind), value);
      std::vector<Value> elements;
      bool all_known = true;
      for (size_t i = 0; i < value.elements().size(); ++i) {
        const Value& e = value.elements()[i];
        const std::string element_key = std::string(key) + "." + std::to_string(i);
        auto conformed = attribute.is_block()
                             ? ConformBlock(attribute.element_block->attributes, e, element_key)
                             : Conform(PrimitiveElement(*attribute.element_kind), e, element_key);
        if (!conformed.ok()) return conformed.status();
        // Only primitive elements get this far as null: ConformBlock already refuses a null block
        // with a kind error.
        if (conformed->is_null()) {
          return base::Status::Error(base::Format("%s: null element", {element_key}));
        }
        // Once false it stays false, so a single element that is not wholly known keeps the entire
        // set from being hashed.
        all_known = all_known && conformed->is_wholly_known();
        elements.push_back(std::move(conformed).value());
      }
      if (attribute.kind == AttributeKind::kList) return Value::List(std::move(elements));
      // An element that is not known yet has no hash; such a set keeps its
      // order until the host knows it.
      if (!all_known) return Value::Set(std::move(elements));
      return Value::Set(OrderSet(SetHashOf(attribute), std::move(elements)));
    }
    case AttributeKind::kMap: {
      if (!IsKeyed(value)) return KindError(key, "map", value);
      std::map<std::string, Value> entries;
      for (const auto& [k, v] : value.fields()) {
        // Unlike list and set elements, a null entry is kept. Without an element_kind the entries
        // are taken as strings.
        auto conformed = Conform(PrimitiveElement(attribute.element_kind.value_or(AttributeKind::kString)), v,
                                 std::string(key) + "." + k);
        if (!conformed.ok()) return conformed.status();
        entries.emplace(k, std::move(conformed).value());
      }
      return Value::Map(std::move(entries));
    }
  }
  return value;
}

Value WithZeroes(const Attribute& attribute, const Value& value) {
  if (value.is_null() || value.is_unknown()) return ZeroValue(attribute);
  switch (attribute.kind) {
    case AttributeKind::kList:
    case AttributeKind::kSet: {
      if (!attribute.is_block()) return value;
      std::vector<Value> elements;
      for (const auto& e : value.elements()) {
        elements.push_back(ZeroFilledBlock(attribute.element_block->attributes, e));
      }
      // Elements keep their order and are not hashed again, which is why Equivalent conforms sets
      // before calling this.
      return attribute.kind == AttributeKind::kList ? Value::List(std::move(elements))
                                                    : Value::Set(std::move(elements));
    }
    default: return value;
  }
}

bool Equivalent(const Attribute& attribute, const Value& a, const Value& b) {
  // Settled before zero filling, which would turn an unknown string into "" and make it equal to
  // an empty one. Two unknowns count as equal; an unknown never equals a known value.
  if (a.is_unknown() || b.is_unknown()) return a.is_unknown() && b.is_unknown();
  Value ca = a;
  Value cb = b;
  // Conform also turns a list given for a set into a set, so the kinds agree. If it fails, the
  // value is compared as it came.
  if (attribute.kind == AttributeKind::kSet) {
    // Compare in canonical order whatever order the values arrived in.
    if (auto r = Conform(attribute, a, "a"); r.ok()) ca = std::move(r).value();
    if (auto r = Conform(attribute, b, "b"); r.ok()) cb = std::move(r).value();
  }
  return WithZeroes(attribute, ca) == WithZeroes(attribute, cb);
}

}  // namespace framework

/*
 * Converts test JSON into framework Values under a schema, and Values back into JSON.
 * ObjectFromJson walks the top-level members, while FromJson and BlockFromJson call each other for
 * whatever is nested below them. The first member that does not fit stops the conversion, and its
 * error status travels up unchanged. JsonFromValue needs no schema, since a Value knows its own
 * kind.
 */
#include "framework/testing/json_value.h"

#include "base/text.h"
#include "framework/schema_value.h"

namespace framework {
namespace {

using nlohmann::json;

base::Result<Value> FromJson(const Attribute& a, const json& j, const std::string& key);

// The message quotes the offending JSON; the replace handler keeps dump from throwing on invalid
// UTF-8.
base::Status WrongKind(const std::string& key, std::string_view want, const json& j) {
  return base::Status::Error(
      base::Format("%s: expected %s, got %s", {key, want, j.dump(-1, ' ', false, json::error_handler_t::replace)}));
}

// Holds just the members that were given; unlike ObjectFromJson it adds no nulls for absent ones.
// A null or the unknown text in place of a block element is refused, because elements come
// straight here and skip FromJson's first two checks.
base::Result<Value> BlockFromJson(const SchemaMap& block, const json& j, const std::string& key) {
  if (!j.is_object()) return WrongKind(key, "an object", j);
  std::map<std::string, Value> fields;
  for (const auto& [name, value] : j.items()) {
    auto it = block.find(name);
    if (it == block.end()) return base::Status::Error(base::Format("%s: unknown attribute %q", {key, name}));
    auto v = FromJson(it->second, value, key + "." + name);
    if (!v.ok()) return v.status();
    fields.emplace(name, std::move(v).value());
  }
  return Value::Object(std::move(fields));
}

base::Result<Value> FromJson(const Attribute& a, const json& j, const std::string& key) {
  // Null and the unknown text are tested before the switch so that they fit an attribute of any
  // kind: "<unknown>" for a kInt gives Value::Unknown(), not a kind error.
  if (j.is_null()) return Value();
  if (j.is_string() && j.get<std::string>() == kUnknownJson) return Value::Unknown();
  switch (a.kind) {
    case AttributeKind::kString:
      if (!j.is_string()) return WrongKind(key, "a string", j);
      return Value::String(j.get<std::string>());
    case AttributeKind::kInt:
      // Tests how the number is stored, so 5 passes and 5.0 does not.
      if (!j.is_number_integer()) return WrongKind(key, "an integer", j);
      return Value::Int(j.get<int64_t>());
    case AttributeKind::kBool:
      if (!j.is_boolean()) return WrongKind(key, "a bool", j);
      return Value::Bool(j.get<bool>());
    case AttributeKind::kList:
    case AttributeKind::kSet: {
      const json items = (a.is_block() && j.is_object()) ? json::array({j}) : j;
      if (!items.is_array()) return WrongKind(key, "an array", j);
      std::vector<Value> elements;
      for (size_t i = 0; i < items.size(); ++i) {
        // Elements count from 0 in error keys: a bad "ttl" in the second "record" block is
        // reported as "record.1.ttl".
        const std::string element_key = key + "." + std::to_string(i);
        auto e = a.is_block() ? BlockFromJson(a.element_block->attributes, items[i], element_key)
                              : FromJson(PrimitiveElement(*a.element_kind), items[i], element_key);
        if (!e.ok()) return e.status();
        elements.push_back(std::move(e).value());
      }
      return a.kind == AttributeKind::kList ? Value::List(std::move(elements)) : Value::Set(std::move(elements));
    }
    case AttributeKind::kMap: {
      if (!j.is_object()) return WrongKind(key, "an object", j);
      std::map<std::string, Value> entries;
      for (const auto& [k, v] : j.items()) {
        auto e = FromJson(PrimitiveElement(a.element_kind.value_or(AttributeKind::kString)), v, key + "." + k);
        if (!e.ok()) return e.status();
        entries.emplace(k, std::move(e).value());
      }
      return Value::Map(std::move(entries));
    }
  }
  return Value();
}

}  // namespace

base::Result<Value> ObjectFromJson(const SchemaMap& schema, const json& object) {
  if (!object.is_null() && !object.is_object()) return WrongKind("configuration", "an object", object);
  std::map<std::string, Value> fields;
  // Each attribute starts as null and is later overwritten by assignment; a second emplace would
  // leave the null in place.
  for (const auto& [name, _] : schema) fields.emplace(name, Value());
  fields.emplace(kIdAttributeName, Value());
  if (object.is_null()) return Value::Object(std::move(fields));
  for (const auto& [name, value] : object.items()) {
    // Handled before the schema lookup, so an id is accepted even where the schema does not
    // declare one. It does not go through Conform.
    if (name == kIdAttributeName) {
      auto id = FromJson(IdAttribute(), value, name);
      if (!id.ok()) return id.status();
      fields[name] = std::move(id).value();
      continue;
    }
    auto it = schema.find(name);
    if (it == schema.end()) return base::Status::Error(base::Format("unknown attribute %q", {name}));
    auto v = FromJson(it->second, value, name);
    if (!v.ok()) return v.status();
    auto conformed = Conform(it->second, v.value(), name);
    if (!conformed.ok()) return conformed.status();
    fields[name] = std::move(conformed).value();
  }
  return Value::Object(std::move(fields));
}

json JsonFromValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull: return nullptr;
    case Value::Kind::kUnknown: return kUnknownJson;
    case Value::Kind::kString: return value.as_string();
    case Value::Kind::kInt: return value.as_int();
    case Value::Kind::kBool: return value.as_bool();
    case Value::Kind::kList:
    // Lists and sets both become arrays, so the JSON alone does not tell them apart.
    case Value::Kind::kSet: {
      json out = json::array();
      for (const auto& e : value.elements()) out.push_back(JsonFromValue(e));
      return out;
    }
    case Value::Kind::kMap:
    case Value::Kind::kObject: {
      json out = json::object();
      for (const auto& [k, f] : value.fields()) out[k] = JsonFromValue(f);
      return out;
    }
  }
  return nullptr;
}

}  // namespace framework

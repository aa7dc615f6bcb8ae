/*
 * Turns JSON text into a Value by walking the parsed document and its wire type side by side.
 * DecodeJson rejects text that does not parse, then hands the tree to a Decoder, whose Decode
 * picks a method by the type's kind and is called again by the container methods for their
 * elements. The Decoder keeps the path to the current element in path_, and Error stamps that path
 * on a failure. The first failure ends the whole decode.
 */
#include "framework/server/json_codec.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "framework/server/decode_support.h"

namespace framework {

namespace {

using Json = nlohmann::json;
using Kind = WireType::Kind;

// Serves one decode. Whoever pushes a step on path_ pops it right after the nested Decode, before
// looking at the result; the error already carries the path it was made with.
class Decoder {
 public:
  explicit Decoder(JsonDecodeOptions options) : options_(options) {}

  base::Result<Value> Decode(const Json& json, const WireType& type) {
    // Null is settled before the kind is looked at, so it is accepted for any type and the methods
    // below see no null of their own.
    if (json.is_null()) return type.is_block_collection() ? EmptyCollection(type) : Value::Null();
    switch (type.kind()) {
      case Kind::kString: return DecodeString(json);
      case Kind::kNumber: return DecodeNumber(json);
      case Kind::kBool: return DecodeBool(json);
      case Kind::kList:
      case Kind::kSet: return DecodeSequence(json, type);
      case Kind::kMap: return DecodeMap(json, type);
      case Kind::kObject: return DecodeObject(json, type);
    }
    return Error("unsupported type");
  }

 private:
  static Value EmptyCollection(const WireType& type) {
    return type.kind() == Kind::kSet ? Value::Set({}) : Value::List({});
  }

  base::Status Error(std::string message, DecodeFault fault = DecodeFault::kMalformed) const {
    return DecodeError(path_, std::move(message), fault);
  }

  base::Result<Value> DecodeString(const Json& json) const {
    if (json.is_string()) return Value::String(json.get<std::string>());
    // dump() gives the literal's JSON text, so 5 becomes "5" and true becomes "true".
    if (json.is_number() || json.is_boolean()) return Value::String(json.dump());
    return Error("a string is required");
  }

  base::Result<Value> DecodeNumber(const Json& json) const {
    // This error stands unless a branch below replaces it, which covers booleans, arrays and
    // objects. Errors built here have no path; the end of the method reissues them with path_ and
    // the same fault.
    base::Result<int64_t> number = DecodeError({}, "a number is required");
    // Must come before is_number_integer(), which is also true for unsigned numbers. The parser
    // stores non-negative integers as unsigned, so 9223372036854775808, one above the int64_t
    // maximum, is caught here instead of turning negative in a cast.
    if (json.is_number_unsigned()) {
      const uint64_t u = json.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        number = DecodeError({}, "the number is out of the range of a 64-bit integer", DecodeFault::kValueDoesNotFit);
      } else {
        number = static_cast<int64_t>(u);
      }
    } else if (json.is_number_integer()) {
      number = json.get<int64_t>();
    } else if (json.is_number_float()) {
      number = IntegerFromDouble(json.get<double>());
    } else if (json.is_string()) {
      number = IntegerFromDecimal(json.get<std::string>());
    }
    if (!number.ok()) return Error(number.status().message(), DecodeErrorFault(number.status()));
    return Value::Int(*number);
  }

  base::Result<Value> DecodeBool(const Json& json) const {
    if (json.is_boolean()) return Value::Bool(json.get<bool>());
    if (json.is_string() && (json == "true" || json == "false")) return Value::Bool(json == "true");
    return Error("a bool is required");
  }

  base::Result<Value> DecodeSequence(const Json& json, const WireType& type) {
    if (!json.is_array()) return Error(type.kind() == Kind::kSet ? "a set is required" : "a list is required");
    std::vector<Value> elements;
    elements.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
      // A bad third element of a list is reported at index 2. Set elements add no step, so their
      // errors point at the set, or at an attribute directly below it.
      if (type.kind() == Kind::kList) path_.push_back(PathStep::Index(static_cast<int64_t>(i)));
      auto element = Decode(json[i], type.element());
      if (type.kind() == Kind::kList) path_.pop_back();
      if (!element.ok()) return element.status();
      elements.push_back(std::move(element).value());
    }
    return type.kind() == Kind::kSet ? Value::Set(std::move(elements)) : Value::List(std::move(elements));
  }

  base::Result<Value> DecodeMap(const Json& json, const WireType& type) {
    if (!json.is_object()) return Error("a map is required");
    std::map<std::string, Value> entries;
    for (const auto& [key, item] : json.items()) {
      path_.push_back(PathStep::Key(key));
      auto element = Decode(item, type.element());
      path_.pop_back();
      if (!element.ok()) return element.status();
      entries[key] = std::move(element).value();
    }
    return Value::Map(std::move(entries));
  }

  base::Result<Value> DecodeObject(const Json& json, const WireType& type) {
    if (!json.is_object()) return Error("an object is required");
    std::map<std::string, Value> fields;
    for (const auto& [name, item] : json.items()) {
      auto attribute = type.attributes().find(name);
      if (attribute == type.attributes().end()) {
        // Skipped before its value is decoded, so a dropped attribute may hold anything. When it
        // is an error instead, the path is that of the enclosing object, with the name in the
        // message.
        if (options_.drop_unknown_attributes) continue;
        return Error("unsupported attribute " + name);
      }
      path_.push_back(PathStep::Attribute(name));
      auto field = Decode(item, attribute->second);
      path_.pop_back();
      if (!field.ok()) return field.status();
      fields[name] = std::move(field).value();
    }
    // Afterwards fields has an entry for every attribute of the type, whether or not the JSON
    // named it.
    for (const auto& [name, attribute_type] : type.attributes()) {
      if (!fields.count(name)) {
        fields[name] = attribute_type.is_block_collection() ? EmptyCollection(attribute_type) : Value::Null();
      }
    }
    return Value::Object(std::move(fields));
  }

  JsonDecodeOptions options_;
  AttributePath path_;
};

}  // namespace

base::Result<Value> DecodeJson(std::string_view text, const WireType& type, JsonDecodeOptions options) {
  // The parser takes a NUL byte for the end of the text and would accept
  // whatever follows it; JSON has no raw NUL anywhere, strings included.
  if (text.find('\0') != std::string_view::npos) return DecodeError({}, "malformed JSON");
  // With exceptions off, a syntax error yields a discarded value, which has to be tested for
  // before the tree is used.
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return DecodeError({}, "malformed JSON");
  try {
    return Decoder(options).Decode(json, type);
  } catch (const std::exception& e) {  // the library's own errors stay inside
    return DecodeError({}, std::string("malformed JSON: ") + e.what());
  }
}

}  // namespace framework

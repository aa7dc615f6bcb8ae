// Conversions between nlohmann::json and framework Values, so tests can
// write configurations and read states as JSON.
#ifndef ZELT_FRAMEWORK_TESTING_JSON_VALUE_H_
#define ZELT_FRAMEWORK_TESTING_JSON_VALUE_H_

#include <nlohmann/json.hpp>

#include "base/status.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

// Written in a configuration, this text stands for a value the host does
// not know yet; states and plans show unknown values as this text.
inline constexpr char kUnknownJson[] = "<unknown>";

// An object with every attribute of `schema` plus "id": the members of
// `object` converted by the attribute's kind, null where absent. Blocks are
// arrays of objects (a lone object counts as one block). Fails for members
// the schema does not know and for values of the wrong kind.
base::Result<Value> ObjectFromJson(const SchemaMap& schema, const nlohmann::json& object);

// Any value as JSON: null, texts, numbers, booleans, arrays (sets in set
// order), objects; unknown as kUnknownJson.
nlohmann::json JsonFromValue(const Value& value);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_TESTING_JSON_VALUE_H_

// Values read through an attribute's schema: zero values, the canonical form
// the framework stores (sets hashed and ordered, blocks as objects holding
// every field) and comparison that treats an unset value like its zero
// value, as resource code sees it.
#ifndef ZELT_FRAMEWORK_SCHEMA_VALUE_H_
#define ZELT_FRAMEWORK_SCHEMA_VALUE_H_

#include <string>
#include <string_view>

#include "base/status.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

// "string", "int", "bool", "list", "set" or "map".
std::string_view KindName(AttributeKind kind);

// The attribute describing one element of a list, set or map of primitives.
const Attribute& PrimitiveElement(AttributeKind kind);

// "", 0, false, or an empty list, set or map.
Value ZeroValue(const Attribute& attribute);

// Null, "", 0, false or an empty collection.
bool IsZeroValue(const Value& value);

// `value` in canonical form for `attribute`; fails when a kind does not
// match. Lists and sets may be given as either; maps and blocks as maps or
// objects. Unknown values stay unknown. `key` names the value in errors.
base::Result<Value> Conform(const Attribute& attribute, const Value& value, std::string_view key);

// `value` with every unset part replaced by its zero value, including the
// fields of nested blocks; unknown values become zero values too.
Value WithZeroes(const Attribute& attribute, const Value& value);

// Whether two values read the same to resource code: equal once unset parts
// count as zero values and sets are compared in canonical order.
bool Equivalent(const Attribute& attribute, const Value& a, const Value& b);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SCHEMA_VALUE_H_

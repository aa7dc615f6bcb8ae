// Set attributes. A set keys its elements by a hash: an element whose hash is
// already present is not added again, and the elements are listed in
// ascending order of the decimal text of their hashes, compared as text
// ("10" before "9"). That order is what reaches an API wherever a set is sent
// as a list, so resource code should treat it as part of its behaviour.
//
//   HashSet services(HashOfBlockField("name"));
//   for (const auto& s : answer.services) {
//     services.Add(Value::Object({{"name", Value::String(s.name)},
//                                 {"status", Value::String(s.status)}}));
//   }
//   data.Set("services", services.ToValue());
#ifndef ZELT_FRAMEWORK_SET_H_
#define ZELT_FRAMEWORK_SET_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

// The framework's string hash: the CRC-32 (IEEE) of the bytes, read as a
// signed 32-bit number and made non-negative; the most negative number,
// which has no positive counterpart, gives 0.
int HashString(std::string_view text);

// The text a nested block is hashed over when its set has no hash function
// of its own: every field in key order as "key:value;", unset fields as
// their kind's zero value, booleans as 1 or 0, nested lists in (), sets in
// {}, maps in [] and nested blocks in <>.
std::string SerializeBlockForHash(const SchemaMap& block, const Value& element);

// HashString over SerializeBlockForHash.
int HashBlock(const SchemaMap& block, const Value& element);

// A hash function that keys a block by one of its string fields alone, e.g.
// a service by its name.
SetHashFunc HashOfBlockField(std::string field);

// The hash a set attribute uses: its own function when it declares one,
// else HashString of the text for primitive elements (decimal text for
// integers, 1 or 0 for booleans) and HashBlock for blocks.
SetHashFunc SetHashOf(const Attribute& set_attribute);

// A set under construction.
class HashSet {
 public:
  explicit HashSet(SetHashFunc hash);

  // Adds `element` unless an element with the same hash is present; returns
  // whether it was added.
  bool Add(Value element);
  bool Contains(const Value& element) const;
  size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }

  // The elements in set order.
  std::vector<Value> List() const;
  Value ToValue() const { return Value::Set(List()); }

 private:
  SetHashFunc hash_;
  std::map<std::string, Value> elements_;  // keyed by the hash's decimal text
};

// `elements` deduplicated by `hash` (the first of equal hashes stays) and in
// set order.
std::vector<Value> OrderSet(const SetHashFunc& hash, std::vector<Value> elements);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SET_H_

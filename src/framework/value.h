// A dynamically typed configuration or state value, as the host exchanges
// them: null, unknown (not yet known at plan time), primitives, collections
// and objects. Values are immutable once built and cheap to copy.
#ifndef ZELT_FRAMEWORK_VALUE_H_
#define ZELT_FRAMEWORK_VALUE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace framework {

class Value {
 public:
  enum class Kind { kNull, kUnknown, kString, kInt, kBool, kList, kSet, kMap, kObject };

  Value() = default;  // null
  static Value Null() { return Value(); }
  static Value Unknown();
  static Value String(std::string text);
  static Value Int(int64_t number);
  static Value Bool(bool flag);
  static Value List(std::vector<Value> elements);
  static Value Set(std::vector<Value> elements);
  static Value Map(std::map<std::string, Value> entries);
  static Value Object(std::map<std::string, Value> fields);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_unknown() const { return kind_ == Kind::kUnknown; }
  // True when neither this value nor anything inside it is unknown.
  bool is_wholly_known() const;

  // Accessors return an empty/zero value when the kind does not match.
  const std::string& as_string() const;
  int64_t as_int() const { return kind_ == Kind::kInt ? int_ : 0; }
  bool as_bool() const { return kind_ == Kind::kBool ? bool_ : false; }
  const std::vector<Value>& elements() const;         // list and set
  const std::map<std::string, Value>& fields() const;  // map and object
  // Field of an object or entry of a map; null when absent.
  const Value& field(const std::string& name) const;

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  // Debug text, e.g. {"a":"x","n":1,"l":[...]}, unknown as <unknown>.
  std::string DebugString() const;

 private:
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  int64_t int_ = 0;
  std::shared_ptr<const std::string> string_;
  std::shared_ptr<const std::vector<Value>> elements_;
  std::shared_ptr<const std::map<std::string, Value>> fields_;
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_VALUE_H_

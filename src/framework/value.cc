/*
 * Builds values of each kind, reads them back, compares them and prints them. Each factory sets
 * the kind tag and at most one payload, which the other methods pick by that tag or by which
 * pointer is set. Texts and collections sit behind shared pointers to const data, so copies of a
 * value share one payload. The known check, equality and printing recurse into nested values.
 */
#include "framework/value.h"

#include "base/text.h"

namespace framework {

Value Value::Unknown() {
  Value v;
  v.kind_ = Kind::kUnknown;
  return v;
}

Value Value::String(std::string text) {
  Value v;
  v.kind_ = Kind::kString;
  v.string_ = std::make_shared<const std::string>(std::move(text));
  return v;
}

Value Value::Int(int64_t number) {
  Value v;
  v.kind_ = Kind::kInt;
  v.int_ = number;
  return v;
}

Value Value::Bool(bool flag) {
  Value v;
  v.kind_ = Kind::kBool;
  v.bool_ = flag;
  return v;
}

Value Value::List(std::vector<Value> elements) {
  Value v;
  v.kind_ = Kind::kList;
  v.elements_ = std::make_shared<const std::vector<Value>>(std::move(elements));
  return v;
}

Value Value::Set(std::vector<Value> elements) {
  // List() already fills elements_, so only the tag has to change; order and duplicates stay as
  // given.
  Value v = List(std::move(elements));
  v.kind_ = Kind::kSet;
  return v;
}

Value Value::Map(std::map<std::string, Value> entries) {
  Value v;
  v.kind_ = Kind::kMap;
  v.fields_ = std::make_shared<const std::map<std::string, Value>>(std::move(entries));
  return v;
}

Value Value::Object(std::map<std::string, Value> fields) {
  Value v = Map(std::move(fields));
  v.kind_ = Kind::kObject;
  return v;
}

bool Value::is_wholly_known() const {
  // Null and empty collections count as known; a list holding 1 and an unknown does not.
  if (kind_ == Kind::kUnknown) return false;
  if (elements_) {
    for (const auto& e : *elements_) {
      if (!e.is_wholly_known()) return false;
    }
  }
  if (fields_) {
    for (const auto& [_, f] : *fields_) {
      if (!f.is_wholly_known()) return false;
    }
  }
  return true;
}

const std::string& Value::as_string() const {
  // Static, because the returned reference must outlive the call.
  static const std::string kEmpty;
  return kind_ == Kind::kString ? *string_ : kEmpty;
}

const std::vector<Value>& Value::elements() const {
  static const std::vector<Value> kEmpty;
  return elements_ ? *elements_ : kEmpty;
}

const std::map<std::string, Value>& Value::fields() const {
  static const std::map<std::string, Value> kEmpty;
  return fields_ ? *fields_ : kEmpty;
}

const Value& Value::field(const std::string& name) const {
  static const Value kNull;
  // A value of another kind, a missing name and an entry that is itself null all read as null
  // here; kind() and fields() tell them apart.
  if (!fields_) return kNull;
  auto it = fields_->find(name);
  return it == fields_->end() ? kNull : it->second;
}

bool Value::operator==(const Value& other) const {
  // Past this check both sides have one kind, so the string case can dereference both pointers. A
  // list and a set of equal elements differ here.
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::kNull:
    case Kind::kUnknown: return true;
    case Kind::kString: return *string_ == *other.string_;
    case Kind::kInt: return int_ == other.int_;
    case Kind::kBool: return bool_ == other.bool_;
    case Kind::kList:
    case Kind::kSet: return elements() == other.elements();
    case Kind::kMap:
    case Kind::kObject: return fields() == other.fields();
  }
  return false;
}

std::string Value::DebugString() const {
  switch (kind_) {
    case Kind::kNull: return "null";
    case Kind::kUnknown: return "<unknown>";
    case Kind::kString: return base::Quote(*string_);
    case Kind::kInt: return std::to_string(int_);
    case Kind::kBool: return bool_ ? "true" : "false";
    case Kind::kList:
    case Kind::kSet: {
      std::string out = kind_ == Kind::kSet ? "set[" : "[";
      bool first = true;
      for (const auto& e : elements()) {
        if (!first) out += ",";
        first = false;
        out += e.DebugString();
      }
      return out + "]";
    }
    case Kind::kMap:
    case Kind::kObject: {
      std::string out = "{";
      bool first = true;
      // std::map iterates in key order, so entries inserted as b, a print as a, b.
      for (const auto& [k, f] : fields()) {
        if (!first) out += ",";
        first = false;
        out += base::Quote(k) + ":" + f.DebugString();
      }
      return out + "}";
    }
  }
  return "";
}

}  // namespace framework

// JSON for API records: compact bodies in field order and lenient decoding of
// answers. Records declare a field table (apiclient/record.h), which drives
// both. A leaf type (a point in time, say) opts in with two functions found
// by argument-dependent lookup, written with the writer and reader below:
//
//   nlohmann::ordered_json ToJson(const Rec& r) {
//     return json::ObjectWriter()
//         .Always("zone", r.Zone)          // always sent
//         .OmitEmpty("ttl", r.Ttl)         // left out when 0 / "" / false / []
//         .NullIfUnset("weight", r.Weight) // std::optional: null when unset
//         .Done();
//   }
//   base::Status FromJson(const nlohmann::json& in, Rec* r) {
//     return json::ObjectReader(in, "Rec")
//         .Read("zone", &r->Zone)          // member name matched ignoring case
//         .Read("ttl", &r->Ttl)            // int32_t: fails unless it fits
//         .status();
//   }
//
// Values that Encode/Decode understand: std::string, bool, integers (range
// checked on decoding, fractions refused), double, std::vector, std::optional
// (null <-> unset), std::map<std::string, T>, nlohmann::json (kept raw) and
// records with ToJson/FromJson. As in the API's own clients, a missing member
// leaves its field as it was, null leaves scalars and records as they were
// and clears lists, maps and optionals, and unknown members are ignored.
#ifndef ZELT_APICLIENT_JSON_H_
#define ZELT_APICLIENT_JSON_H_

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/status.h"

namespace apiclient::json {

// Compact text: no blanks or line breaks, "<", ">" and "&" written as
// \u003c, \u003e and \u0026, invalid UTF-8 replaced by U+FFFD.
std::string Dump(const nlohmann::ordered_json& value);
std::string Dump(const nlohmann::json& value);

// Strict parse of one JSON document, except that invalid UTF-8 bytes become
// U+FFFD; the error names line and column but never quotes the text.
base::Result<nlohmann::json> Parse(std::string_view text);

namespace detail {

template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                            !std::is_same_v<T, char>;
template <class T>
constexpr bool kIsRawJson =
    std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>;

// Go-style type names for decoding errors: "int32", "[]string", "*bool".
template <class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, std::string>) return "string";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (kIsInteger<T>)
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(8 * sizeof(T));
  else if constexpr (std::is_floating_point_v<T>) return "float" + std::to_string(8 * sizeof(T));
  else if constexpr (IsVector<T>::value) return "[]" + TypeName<typename T::value_type>();
  else if constexpr (IsOptional<T>::value) return "*" + TypeName<typename T::value_type>();
  else if constexpr (IsStringMap<T>::value) return "map[string]" + TypeName<typename T::mapped_type>();
  else return "object";
}

// Records declared with a field table (apiclient/record.h).
template <class T>
constexpr bool kIsRecord = requires {
  T::Fields();
  T::kTypeName;
};
template <class R>
nlohmann::ordered_json EncodeRecord(const R& record);
template <class R>
base::Status DecodeRecord(const nlohmann::json& in, R* record);

// "string", "number", "bool", "array", "object" or "null".
std::string_view KindName(const nlohmann::json& value);

// "json: cannot unmarshal <what> into <where> of type <type>"; `where` is
// e.g. "field Rec.ttl", or empty for a top-level value.
base::Status TypeError(std::string_view what, std::string_view where, std::string_view type);

// Integer decoding with the range check; `where` as above.
base::Status DecodeInteger(const nlohmann::json& in, std::string_view where,
                           std::string_view type, int64_t min, uint64_t max,
                           int64_t* as_signed, uint64_t* as_unsigned);

}  // namespace detail

// The JSON form of any supported value (see the header comment).
template <class T>
nlohmann::ordered_json Encode(const T& value) {
  static_assert(!std::is_same_v<T, char>, "encode texts as std::string");
  if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return value;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return nlohmann::ordered_json(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return value;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (detail::kIsInteger<T> || std::is_floating_point_v<T>) {
    return value;
  } else if constexpr (detail::IsVector<T>::value) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& element : value) array.push_back(Encode(element));
    return array;
  } else if constexpr (detail::IsOptional<T>::value) {
    return value.has_value() ? Encode(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (detail::IsStringMap<T>::value) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, element] : value) object[key] = Encode(element);
    return object;
  } else if constexpr (detail::kIsRecord<T>) {
    return detail::EncodeRecord(value);
  } else {
    return ToJson(value);  // a leaf type's own writer, found by ADL
  }
}

// Zero values in the sense of "left out when empty". Records are never empty.
template <class T>
bool IsEmpty(const T& value) {
  if constexpr (std::is_same_v<T, bool>) return !value;
  else if constexpr (std::is_arithmetic_v<T>) return value == T{};
  else if constexpr (std::is_convertible_v<const T&, std::string_view>) return std::string_view(value).empty();
  else if constexpr (detail::IsVector<T>::value || detail::IsStringMap<T>::value) return value.empty();
  else if constexpr (detail::IsOptional<T>::value) return !value.has_value();
  else if constexpr (detail::kIsRawJson<T>) return value.is_null();
  else return false;
}

// Decodes `in` into `*out`. `where` names the destination in errors.
template <class T>
base::Status Decode(const nlohmann::json& in, T* out, std::string_view where = {}) {
  if constexpr (detail::kIsRawJson<T>) {
    *out = T(in);
    return {};
  } else if constexpr (detail::IsOptional<T>::value) {
    if (in.is_null()) {
      out->reset();
      return {};
    }
    if (!out->has_value()) out->emplace();
    return Decode(in, &**out, where);
  } else if constexpr (detail::IsVector<T>::value) {
    if (in.is_null()) {
      out->clear();
      return {};
    }
    if (!in.is_array()) return detail::TypeError(detail::KindName(in), where, detail::TypeName<T>());
    T decoded(in.size());
    base::Status first;
    for (size_t i = 0; i < in.size(); ++i) {
      base::Status s = Decode(in[i], &decoded[i], where);
      if (!s.ok() && first.ok()) first = s;
    }
    *out = std::move(decoded);
    return first;
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (in.is_null()) {
      out->clear();
      return {};
    }
    if (!in.is_object()) return detail::TypeError(detail::KindName(in), where, detail::TypeName<T>());
    base::Status first;
    for (const auto& [key, element] : in.items()) {
      base::Status s = Decode(element, &(*out)[key], where);
      if (!s.ok() && first.ok()) first = s;
    }
    return first;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    if (in.is_null()) return {};
    const bool kind_ok = std::is_same_v<T, bool> ? in.is_boolean() : in.is_string();
    if (!kind_ok) return detail::TypeError(detail::KindName(in), where, detail::TypeName<T>());
    *out = in.get<T>();
    return {};
  } else if constexpr (detail::kIsInteger<T>) {
    if (in.is_null()) return {};
    int64_t as_signed = 0;
    uint64_t as_unsigned = 0;
    base::Status s = detail::DecodeInteger(
        in, where, detail::TypeName<T>(), static_cast<int64_t>(std::numeric_limits<T>::min()),
        static_cast<uint64_t>(std::numeric_limits<T>::max()), &as_signed, &as_unsigned);
    if (!s.ok()) return s;
    *out = std::is_signed_v<T> ? static_cast<T>(as_signed) : static_cast<T>(as_unsigned);
    return {};
  } else if constexpr (std::is_floating_point_v<T>) {
    if (in.is_null()) return {};
    if (!in.is_number()) return detail::TypeError(detail::KindName(in), where, detail::TypeName<T>());
    *out = in.get<T>();
    return {};
  } else if constexpr (detail::kIsRecord<T>) {
    return detail::DecodeRecord(in, out);
  } else {
    return FromJson(in, out);  // a leaf type's own reader, found by ADL
  }
}

// Whole texts: Marshal writes the compact form, Unmarshal parses and decodes.
template <class T>
std::string Marshal(const T& value) {
  return Dump(Encode(value));
}
template <class T>
base::Status Unmarshal(std::string_view text, T* out) {
  base::Result<nlohmann::json> parsed = Parse(text);
  if (!parsed.ok()) return parsed.status();
  return Decode(*parsed, out);
}

// Builds a record's JSON object with its members in the order written.
class ObjectWriter {
 public:
  ObjectWriter() : object_(nlohmann::ordered_json::object()) {}

  // Sent whatever the value; an unset std::optional is sent as null.
  template <class T>
  ObjectWriter& Always(std::string_view key, const T& value) {
    object_[std::string(key)] = Encode(value);
    return *this;
  }
  // Left out when IsEmpty (0, "", false, empty list or map, unset optional).
  template <class T>
  ObjectWriter& OmitEmpty(std::string_view key, const T& value) {
    if (!IsEmpty(value)) Always(key, value);
    return *this;
  }
  // An optional field: its value when set, else null.
  template <class T>
  ObjectWriter& NullIfUnset(std::string_view key, const std::optional<T>& value) {
    return Always(key, value);
  }

  nlohmann::ordered_json Done() { return std::move(object_); }

 private:
  nlohmann::ordered_json object_;
};

// Reads a record's fields from a decoded JSON object. Members are matched by
// name without regard to letter case (an exact match wins); the first error
// is kept and later fields are still read, as lenient decoders do.
class ObjectReader {
 public:
  // `record` names the record in errors. null reads nothing and succeeds; any
  // other non-object fails.
  ObjectReader(const nlohmann::json& value, std::string_view record);

  template <class T>
  ObjectReader& Read(std::string_view key, T* out) {
    if (const nlohmann::json* member = Find(key)) {
      Keep(Decode(*member, out, Where(key)));
    }
    return *this;
  }

  // Named forms, for records that want the field kind spelled out.
  ObjectReader& ReadInt32(std::string_view key, int32_t* out) { return Read(key, out); }
  ObjectReader& ReadInt64(std::string_view key, int64_t* out) { return Read(key, out); }
  ObjectReader& ReadString(std::string_view key, std::string* out) { return Read(key, out); }
  ObjectReader& ReadBool(std::string_view key, bool* out) { return Read(key, out); }
  ObjectReader& ReadDouble(std::string_view key, double* out) { return Read(key, out); }
  ObjectReader& ReadStringList(std::string_view key, std::vector<std::string>* out) {
    return Read(key, out);
  }

  // The member itself (exact name first, then ignoring case), or nullptr.
  const nlohmann::json* Find(std::string_view key) const;

  const base::Status& status() const { return status_; }

 private:
  std::string Where(std::string_view key) const;
  void Keep(base::Status status) {
    if (!status.ok() && status_.ok()) status_ = std::move(status);
  }

  const nlohmann::json* object_ = nullptr;  // null when there is nothing to read
  std::string record_;
  base::Status status_;
};

}  // namespace apiclient::json

#endif  // ZELT_APICLIENT_JSON_H_

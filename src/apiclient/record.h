// API records declared once. A record lists its fields in one table, and
// that table drives everything done with the record: the JSON body (member
// order and omission rules), lenient decoding of answers, the typed literal
// of log lines (%#v) and the text form of messages (%s, %v).
//
//   struct DomainZoneRecord {
//     int32_t Id = 0;
//     std::string Target;
//     std::string SubDomain;
//
//     // The name literals and decoding errors show: a text users and their
//     // log filters know, so it stays as it is when the C++ name changes.
//     static constexpr std::string_view kTypeName = "zelt.ZeltDomainZoneRecord";
//     // Optional; without it the text form is Go's default, "{1 x www}".
//     static constexpr std::string_view kTextForm = "record[id: {Id}, target: {Target}]";
//     static constexpr auto Fields() {
//       using R = DomainZoneRecord;
//       return std::tuple(apiclient::Field("Id", "id", &R::Id).OmitEmpty(),
//                         apiclient::Field("Target", "target", &R::Target),
//                         apiclient::Field("SubDomain", "subDomain", &R::SubDomain).OmitEmpty());
//     }
//   };
//
//   client->Post(path, &record, &answer);     // bodies and answers, through json.h
//   record::Literal(record)  == `zelt.ZeltDomainZoneRecord{Id:0, Target:"x", SubDomain:"www"}`
//   record::Text(record)     == "record[id: 0, target: x]"   ("{Target:q}" quotes)
//   record::ToJson(record, {.send_empty = {"subDomain"}})  // an update that clears it
//   record::ToJson(record, {.send_null = {"displayName"}})  // ... where null clears
//
// Field rules: a field is always sent unless marked OmitEmpty (left out when
// 0, "", false, an empty list or map, or an unset std::optional); an unset
// std::optional that is always sent is written as null. A field marked
// Secret is written empty in literals and may not appear in a text form.
//
// Field values may be texts, bool, integers, double, std::vector,
// std::optional, std::map<std::string, T>, nlohmann::json, other records,
// and leaf types with ToJson/FromJson plus LiteralOf/TextOf found by
// argument-dependent lookup (a point in time, say).
#ifndef ZELT_APICLIENT_RECORD_H_
#define ZELT_APICLIENT_RECORD_H_

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apiclient/json.h"
#include "base/status.h"
#include "base/text.h"

namespace apiclient {

// One row of a record's field table.
template <class R, class T>
struct FieldSpec {
  using Record = R;
  using Type = T;

  std::string_view name;  // in literals and text forms: "SubDomain"
  std::string_view key;   // in JSON: "subDomain"
  T R::*member;
  bool omit_empty = false;
  bool secret = false;

  constexpr FieldSpec OmitEmpty() const {
    FieldSpec f = *this;
    f.omit_empty = true;
    return f;
  }
  constexpr FieldSpec Secret() const {
    FieldSpec f = *this;
    f.secret = true;
    return f;
  }
};

template <class R, class T>
constexpr FieldSpec<R, T> Field(std::string_view name, std::string_view key, T R::*member) {
  return FieldSpec<R, T>{name, key, member};
}

namespace record {

// Per-call encoding choices.
struct EncodeOptions {
  // JSON keys sent even when their value is empty: what an update sends for
  // a value the user cleared, where the empty value is the cleared one.
  std::vector<std::string_view> send_empty = {};
  // JSON keys written as null when their value is empty (and so would be
  // left out or sent as its zero value): what an update sends for a value
  // the user cleared, where the API takes null as "clear".
  std::vector<std::string_view> send_null = {};
};

template <class R>
nlohmann::ordered_json ToJson(const R& record, const EncodeOptions& options = {});
template <class R>
base::Status FromJson(const nlohmann::json& in, R* record);
// Typed literal notation: zelt.Rec{Id:1, Name:"x", Tags:[]string{"a"}}.
template <class R>
std::string Literal(const R& record);
// The record's text form (kTextForm, else "{v1 v2 ...}").
template <class R>
std::string Text(const R& record);

namespace detail {

using json::detail::IsOptional;
using json::detail::IsStringMap;
using json::detail::IsVector;
using json::detail::kIsInteger;

// The elements of a list or the entries of a map, each rendered by
// `element`, between `open` and `close` and separated by `separator`.
template <class T, class Element>
std::string Join(const T& items, std::string open, std::string_view separator, std::string_view close,
                 Element&& element) {
  bool first = true;
  for (const auto& item : items) {
    if (!first) open += separator;
    first = false;
    open += element(item);
  }
  return open += close;
}

template <class F, class Tuple>
constexpr void ForEach(const Tuple& fields, F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, fields);
}

inline std::string FormatDouble(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

// Go's type names, as literals spell them: "string", "int32", "[]string",
// "zelt.Rec", "map[string]string".
template <class T>
std::string TypeName() {
  if constexpr (json::detail::kIsRecord<T>) {
    return std::string(T::kTypeName);
  } else if constexpr (IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (IsOptional<T>::value) {
    return "*" + TypeName<typename T::value_type>();
  } else if constexpr (IsStringMap<T>::value) {
    return "map[string]" + TypeName<typename T::mapped_type>();
  } else {
    return json::detail::TypeName<T>();
  }
}

template <class T>
std::string LiteralOfValue(const T& value) {
  if constexpr (json::detail::kIsRecord<T>) {
    return Literal(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return base::Quote(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (kIsInteger<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return FormatDouble(value);
  } else if constexpr (IsOptional<T>::value) {
    // A pointer in the API's own clients: nil, or a reference to the value.
    if (!value) return "(" + TypeName<T>() + ")(nil)";
    return "&" + LiteralOfValue(*value);
  } else if constexpr (IsVector<T>::value) {
    if (value.empty()) return TypeName<T>() + "(nil)";
    return Join(value, TypeName<T>() + "{", ", ", "}", [](const auto& e) { return LiteralOfValue(e); });
  } else if constexpr (IsStringMap<T>::value) {
    if (value.empty()) return TypeName<T>() + "(nil)";
    return Join(value, TypeName<T>() + "{", ", ", "}",
                [](const auto& entry) { return base::Quote(entry.first) + ":" + LiteralOfValue(entry.second); });
  } else if constexpr (json::detail::kIsRawJson<T>) {
    return json::Dump(value);
  } else {
    return LiteralOf(value);  // the leaf type's own, found by ADL
  }
}

template <class T>
std::string TextOfValue(const T& value) {
  if constexpr (json::detail::kIsRecord<T>) {
    return Text(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (kIsInteger<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return FormatDouble(value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? TextOfValue(*value) : "<nil>";
  } else if constexpr (IsVector<T>::value) {
    return Join(value, "[", " ", "]", [](const auto& e) { return TextOfValue(e); });
  } else if constexpr (IsStringMap<T>::value) {
    return Join(value, "map[", " ", "]",
                [](const auto& entry) { return entry.first + ":" + TextOfValue(entry.second); });
  } else if constexpr (json::detail::kIsRawJson<T>) {
    return json::Dump(value);
  } else {
    return TextOf(value);  // the leaf type's own, found by ADL
  }
}

template <class R>
constexpr bool HasTextForm() {
  return requires { R::kTextForm; };
}

// The text of field `name` of `record`, for a text form; a secret or unknown
// name gives a visible marker instead of a value (tests catch both).
// "{Name:q}" quotes the text.
template <class R>
std::string FieldText(const R& record, std::string_view placeholder) {
  const bool quoted = placeholder.size() > 2 && placeholder.substr(placeholder.size() - 2) == ":q";
  const std::string_view name = quoted ? placeholder.substr(0, placeholder.size() - 2) : placeholder;
  std::string out = "%!(NOFIELD " + std::string(name) + ")";
  ForEach(R::Fields(), [&](const auto& field) {
    if (field.name != name) return;
    if (field.secret) {
      out = "%!(SECRET " + std::string(name) + ")";
      return;
    }
    out = TextOfValue(record.*field.member);
    if (quoted) out = base::Quote(out);
  });
  return out;
}

}  // namespace detail

template <class R>
nlohmann::ordered_json ToJson(const R& record, const EncodeOptions& options) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  detail::ForEach(R::Fields(), [&](const auto& field) {
    const auto& value = record.*field.member;
    auto listed = [&](const std::vector<std::string_view>& keys) {
      return std::find(keys.begin(), keys.end(), field.key) != keys.end();
    };
    if (json::IsEmpty(value) && listed(options.send_null)) {
      object[std::string(field.key)] = nullptr;
      return;
    }
    if (field.omit_empty && json::IsEmpty(value) && !listed(options.send_empty)) return;
    object[std::string(field.key)] = json::Encode(value);
  });
  return object;
}

template <class R>
base::Status FromJson(const nlohmann::json& in, R* record) {
  const std::string name(R::kTypeName.substr(R::kTypeName.rfind('.') + 1));
  json::ObjectReader reader(in, name);
  detail::ForEach(R::Fields(), [&](const auto& field) { reader.Read(field.key, &(record->*field.member)); });
  return reader.status();
}

template <class R>
std::string Literal(const R& record) {
  std::string out = std::string(R::kTypeName) + "{";
  bool first = true;
  detail::ForEach(R::Fields(), [&](const auto& field) {
    using T = typename std::decay_t<decltype(field)>::Type;
    out += (first ? "" : ", ") + std::string(field.name) + ":" +
           detail::LiteralOfValue(field.secret ? T{} : record.*field.member);
    first = false;
  });
  return out + "}";
}

template <class R>
std::string Text(const R& record) {
  if constexpr (detail::HasTextForm<R>()) {
    // "{Name}" placeholders name fields of the table; "{{" is a literal "{".
    const std::string_view form = R::kTextForm;
    std::string out;
    for (size_t i = 0; i < form.size(); ++i) {
      if (form[i] == '{' && i + 1 < form.size() && form[i + 1] == '{') {
        out += '{';
        ++i;
        continue;
      }
      const size_t close = form[i] == '{' ? form.find('}', i) : std::string_view::npos;
      if (close == std::string_view::npos) {
        out += form[i];
        continue;
      }
      out += detail::FieldText(record, form.substr(i + 1, close - i - 1));
      i = close;
    }
    return out;
  } else {
    std::string out = "{";
    bool first = true;
    detail::ForEach(R::Fields(), [&](const auto& field) {
      if (field.secret) return;
      out += (first ? "" : " ") + detail::TextOfValue(record.*field.member);
      first = false;
    });
    return out + "}";
  }
}

// Whether every placeholder of the record's text form names a field that
// may be shown; for the records' own tests.
template <class R>
base::Status CheckTextForm() {
  if constexpr (detail::HasTextForm<R>()) {
    const std::string text = Text(R{});
    if (text.find("%!(") != std::string::npos) {
      return base::Status::Error(std::string(R::kTypeName) + ": bad text form: " + text);
    }
  }
  return {};
}

}  // namespace record

// A list of the types a family of calls exchanges with the API: records,
// and the other shapes answers are decoded into (lists of ids, ...). Tests
// and fuzz targets walk such lists instead of naming the types again.
//
//   using DnsRecords = RecordList<DomainZoneRecord, std::vector<int32_t>>;
//   using All = JoinedRecordLists<DnsRecords, CloudRecords>;
//   ForEachListed<All>([](auto* tag) { using T = std::remove_pointer_t<decltype(tag)>; ... });
template <class... T>
struct RecordList {};

namespace list_detail {
template <class... Lists>
struct Join;
template <class List>
struct Join<List> {
  using type = List;
};
template <class... A, class... B, class... Rest>
struct Join<RecordList<A...>, RecordList<B...>, Rest...> : Join<RecordList<A..., B...>, Rest...> {};
}  // namespace list_detail

template <class... Lists>
using JoinedRecordLists = typename list_detail::Join<Lists...>::type;

// Calls `f` with a null T* for each T of the list, in order.
template <class List, class F>
void ForEachListed(F&& f) {
  [&]<class... T>(RecordList<T...>*) { (f(static_cast<T*>(nullptr)), ...); }(static_cast<List*>(nullptr));
}

namespace json::detail {
template <class R>
nlohmann::ordered_json EncodeRecord(const R& record) {
  return record::ToJson(record);
}
template <class R>
base::Status DecodeRecord(const nlohmann::json& in, R* record) {
  return record::FromJson(in, record);
}
}  // namespace json::detail

}  // namespace apiclient

#endif  // ZELT_APICLIENT_RECORD_H_

// How a type's attributes map onto the fields of its API record, declared
// once beside the schema. The JSON key comes from the record's own field
// table; the binding adds what an update sends for a value the user
// removed and how a read copies the field back. The body a create or an
// update sends, the keys an update sends cleared and the attributes a read
// sets all come from one such table:
//
//   constexpr auto kFarmFields = std::tuple(
//       zelt::Bind("port", &IpLoadbalancingTcpFarm::Port).ClearedAsNull(),
//       zelt::Bind("zone", &IpLoadbalancingTcpFarm::Zone).ReadAlways(),
//       zelt::BindFirstBlock("probe", &IpLoadbalancingTcpFarm::Probe, kProbeFields));
//
//   IpLoadbalancingTcpFarm sent = zelt::RecordFrom<IpLoadbalancingTcpFarm>(data, kFarmFields);
//   auto body = apiclient::record::ToJson(sent, zelt::ClearedKeys(data, kFarmFields));
//   zelt::CopyFields(data, answer, kFarmFields);
#ifndef ZELT_ZELT_ATTRIBUTE_FIELDS_H_
#define ZELT_ZELT_ATTRIBUTE_FIELDS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "apiclient/record.h"
#include "framework/resource_data.h"
#include "framework/value.h"
#include "zelt/helpers.h"

namespace zelt {

// What an update sends for an attribute the user removed (it changed and is
// now unset or its kind's zero value). The API keeps what it has for a key
// left out, so one it should clear goes out empty ("", 0, false, []) or as
// null, whichever the API takes for "clear" there.
enum class Cleared { kLeftOut, kSentEmpty, kSentNull };

// How a read copies a field the answer holds back into the attribute. An
// optional field the answer leaves out (null or missing) is never copied:
// the attribute stays as recorded.
enum class ReadBack {
  kReported,  // SetReported: a zero value stays null for an attribute that holds none
  kAlways,    // the answer's value, whatever it is
  kNever,     // the type reads it itself
};

template <class R, class T>
struct AttributeField {
  std::string_view attribute;
  T R::*member;
  std::string_view key;  // the member's JSON key in R's field table
  Cleared cleared = Cleared::kLeftOut;
  ReadBack read = ReadBack::kReported;
  // An optional number that is sent only when set and not 0 (0 names no
  // object); otherwise a set 0 is sent as 0.
  bool zero_is_none = false;

  constexpr AttributeField ClearedAsEmpty() const { return With(&AttributeField::cleared, Cleared::kSentEmpty); }
  constexpr AttributeField ClearedAsNull() const { return With(&AttributeField::cleared, Cleared::kSentNull); }
  constexpr AttributeField ReadAlways() const { return With(&AttributeField::read, ReadBack::kAlways); }
  constexpr AttributeField NotRead() const { return With(&AttributeField::read, ReadBack::kNever); }
  constexpr AttributeField ZeroIsNone() const { return With(&AttributeField::zero_is_none, true); }

 private:
  template <class V>
  constexpr AttributeField With(V AttributeField::*option, V value) const {
    AttributeField field = *this;
    field.*option = value;
    return field;
  }
};

// A set of blocks of which the API holds one, as the nested record N: the
// first block in the set's order, sent always (an empty N without a block).
// A read sets the blocks only when the API's N differs from that first
// block, so that the blocks never sent plan no change. `fields` binds N's
// members to the block's attributes.
template <class R, class N, class Nested>
struct FirstBlockField {
  std::string_view attribute;
  std::optional<N> R::*member;
  std::string_view key;
  Nested fields;
  // Set: an answer without N, or whose N leaves this text empty, holds no
  // block and reads as no blocks. Unset: an answer without N leaves the
  // blocks as written.
  std::string N::*names_it = nullptr;
  Cleared cleared = Cleared::kLeftOut;  // the block always goes out

  constexpr FirstBlockField NoneWithout(std::string N::*text) const {
    FirstBlockField field = *this;
    field.names_it = text;
    return field;
  }
};

namespace attribute_fields_detail {

// Called only when a binding names a member R's field table lacks: being no
// constant expression, it stops the compilation there.
inline void MemberIsNotInTheRecordsFieldTable() {}

template <class R, class T>
constexpr std::string_view KeyOf(T R::*member) {
  std::string_view key;
  std::apply(
      [&](const auto&... field) {
        auto match = [&](const auto& f) {
          if constexpr (std::is_same_v<decltype(f.member), T R::*>) {
            if (f.member == member) key = f.key;
          }
        };
        (match(field), ...);
      },
      R::Fields());
  return key;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class R, class... F>
R RecordAt(const framework::ResourceData& data, std::string_view prefix,
           const std::tuple<F...>& fields);

template <class R, class T>
void Fill(const framework::ResourceData& data, std::string_view prefix,
          const AttributeField<R, T>& field, R* record) {
  T& out = record->*field.member;
  const std::string attribute = std::string(prefix).append(field.attribute);
  if constexpr (std::is_same_v<T, std::string>) {
    out = data.GetString(attribute);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = data.GetBool(attribute);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    out = static_cast<int32_t>(data.GetInt(attribute));
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    out = data.GetStringList(attribute);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    out = OptionalString(data.Get(attribute));
  } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
    out = OptionalBool(data.Get(attribute));
  } else if constexpr (std::is_same_v<T, std::optional<int32_t>>) {
    std::optional<int64_t> number;
    if (!field.zero_is_none) {
      number = OptionalInt(data.Get(attribute));
    } else if (auto [value, present] = data.GetOk(attribute); present) {
      number = OptionalInt(value);
    }
    out = number ? std::optional<int32_t>(static_cast<int32_t>(*number)) : std::nullopt;
  } else {
    static_assert(sizeof(T) == 0, "no attribute kind for this field type");
  }
}

// The key prefix ("probe.0.") of the first block of `attribute` in the
// set's order, or none when the set is empty.
inline std::optional<std::string> FirstBlock(const framework::ResourceData& data,
                                             std::string_view attribute) {
  const std::string prefix(attribute);
  if (data.GetInt(prefix + ".#") == 0) return std::nullopt;
  return prefix + ".0.";
}

template <class R, class N, class Nested>
N FirstBlockRecord(const framework::ResourceData& data, std::string_view prefix,
                   const FirstBlockField<R, N, Nested>& field) {
  const std::optional<std::string> block =
      FirstBlock(data, std::string(prefix).append(field.attribute));
  return block ? RecordAt<N>(data, *block, field.fields) : N{};
}

template <class R, class N, class Nested>
void Fill(const framework::ResourceData& data, std::string_view prefix,
          const FirstBlockField<R, N, Nested>& field, R* record) {
  record->*field.member = FirstBlockRecord(data, prefix, field);
}

template <class R, class... F>
R RecordAt(const framework::ResourceData& data, std::string_view prefix,
           const std::tuple<F...>& fields) {
  R record;
  std::apply([&](const auto&... field) { (Fill(data, prefix, field, &record), ...); }, fields);
  return record;
}

// One block as the nested record holds it, every bound member set.
template <class N, class... F>
framework::Value BlockOf(const N& record, const std::tuple<F...>& fields) {
  std::map<std::string, framework::Value> block;
  auto add = [&](const auto& field) {
    const auto& value = record.*field.member;
    using T = std::decay_t<decltype(value)>;
    framework::Value& out = block[std::string(field.attribute)];
    if constexpr (std::is_same_v<T, std::string>) {
      out = framework::Value::String(value);
    } else if constexpr (std::is_same_v<T, bool>) {
      out = framework::Value::Bool(value);
    } else if constexpr (std::is_same_v<T, int32_t>) {
      out = framework::Value::Int(value);
    } else {
      static_assert(sizeof(T) == 0, "no block attribute kind for this field type");
    }
  };
  std::apply([&](const auto&... field) { (add(field), ...); }, fields);
  return framework::Value::Object(std::move(block));
}

template <class R, class N, class Nested>
void Copy(framework::ResourceData& data, const R& record, const FirstBlockField<R, N, Nested>& field) {
  const std::optional<N>& answered = record.*field.member;
  if (!answered && !field.names_it) return;
  const N held = answered.value_or(N{});
  if (apiclient::record::ToJson(held) == apiclient::record::ToJson(FirstBlockRecord(data, "", field))) {
    return;
  }
  if (field.names_it && (held.*field.names_it).empty()) {
    data.Set(field.attribute, framework::Value::Set({}));
  } else {
    data.Set(field.attribute, framework::Value::Set({BlockOf(held, field.fields)}));
  }
}

template <class R, class T>
void Copy(framework::ResourceData& data, const R& record, const AttributeField<R, T>& field) {
  if (field.read == ReadBack::kNever) return;
  const T& value = record.*field.member;
  if constexpr (IsOptional<T>::value) {
    if (!value) return;
    using V = typename T::value_type;
    if constexpr (std::is_same_v<V, std::string>) data.SetString(field.attribute, *value);
    if constexpr (std::is_same_v<V, bool>) data.SetBool(field.attribute, *value);
    if constexpr (std::is_same_v<V, int32_t>) data.SetInt(field.attribute, *value);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    data.SetStringSet(field.attribute, value);
  } else if (field.read == ReadBack::kReported) {
    if constexpr (std::is_same_v<T, int32_t>) {
      SetReported(data, field.attribute, int64_t{value});
    } else {
      SetReported(data, field.attribute, value);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    data.SetString(field.attribute, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    data.SetBool(field.attribute, value);
  } else {
    data.SetInt(field.attribute, value);
  }
}

}  // namespace attribute_fields_detail

// `attribute` as the field `member` of R. A member missing from R's field
// table fails to compile.
template <class R, class T>
consteval AttributeField<R, T> Bind(std::string_view attribute, T R::*member) {
  const std::string_view key = attribute_fields_detail::KeyOf(member);
  if (key.empty()) attribute_fields_detail::MemberIsNotInTheRecordsFieldTable();
  return AttributeField<R, T>{attribute, member, key};
}

// `attribute`, a set of blocks, as the nested record `member` of R, with
// `fields` binding the nested record's members to the block's attributes.
template <class R, class N, class... F>
consteval FirstBlockField<R, N, std::tuple<F...>> BindFirstBlock(std::string_view attribute,
                                                                 std::optional<N> R::*member,
                                                                 std::tuple<F...> fields) {
  const std::string_view key = attribute_fields_detail::KeyOf(member);
  if (key.empty()) attribute_fields_detail::MemberIsNotInTheRecordsFieldTable();
  return FirstBlockField<R, N, std::tuple<F...>>{attribute, member, key, fields};
}

// A record with every bound field read from `data`: texts, flags and
// numbers as the attributes hold them (zero values when unset), sets of
// texts in the set's order; an optional field gets no value from an
// unknown or null attribute or from an empty text.
template <class R, class... F>
R RecordFrom(const framework::ResourceData& data, const std::tuple<F...>& fields) {
  return attribute_fields_detail::RecordAt<R>(data, "", fields);
}

// The encoding of an update: the keys of the attributes it clears, each
// sent as its binding says.
template <class... F>
apiclient::record::EncodeOptions ClearedKeys(const framework::ResourceData& data,
                                            const std::tuple<F...>& fields) {
  apiclient::record::EncodeOptions options;
  std::apply(
      [&](const auto&... field) {
        auto add = [&](const auto& f) {
          if (f.cleared == Cleared::kLeftOut) return;
          if (!data.HasChange(f.attribute) || data.GetOk(f.attribute).second) return;
          (f.cleared == Cleared::kSentNull ? options.send_null : options.send_empty).push_back(f.key);
        };
        (add(field), ...);
      },
      fields);
  return options;
}

// For reads: every bound field of the answer into its attribute, as its
// binding says.
template <class R, class... F>
void CopyFields(framework::ResourceData& data, const R& record, const std::tuple<F...>& fields) {
  std::apply([&](const auto&... field) { (attribute_fields_detail::Copy(data, record, field), ...); },
             fields);
}

}  // namespace zelt

#endif  // ZELT_ZELT_ATTRIBUTE_FIELDS_H_

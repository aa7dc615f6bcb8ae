// Value codecs: the msgpack and JSON forms the host exchanges, typed by the
// schema's implied type.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "framework/server/decode_support.h"
#include "framework/server/json_codec.h"
#include "framework/server/msgpack_codec.h"

namespace framework {
namespace {

// Takes ints so that values above 0x7f need no cast at the call, and appends them one by one so
// that zero bytes are kept.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// An object type with every kind the schemas use.
WireType ThingType() {
  // The same object type serves "rule", a block collection, and "members", a plain set. The
  // difference shows with nulls: a null "rule" decodes to an empty list, while a null "members"
  // stays null.
  WireType rule = WireType::Object({{"port", WireType::Number()}, {"proto", WireType::String()}});
  return WireType::Object({
      {"name", WireType::String()},
      {"size", WireType::Number()},
      {"enabled", WireType::Bool()},
      {"tags", WireType::Set(WireType::String())},
      {"ports", WireType::List(WireType::Number())},
      {"labels", WireType::Map(WireType::String())},
      {"rule", WireType::List(rule).AsBlockCollection()},
      {"members", WireType::Set(rule)},
  });
}

// `proto` is a Value and not a string so that a test can pass null or unknown.
Value Rule(int64_t port, Value proto) {
  return Value::Object({{"port", Value::Int(port)}, {"proto", std::move(proto)}});
}

// Encodes each value, decodes the bytes with the same type and expects an equal value. The values
// include the lowest int64, written as a subtraction because its digits alone do not fit a signed
// literal, and a number above 32 bits.
TEST(MsgpackCodecTest, RoundTripsEveryKind) {
  const Value values[] = {
      Value::Object({
          {"name", Value::String("a\"b\xc3\xa9")},
          {"size", Value::Int(-9223372036854775807 - 1)},
          {"enabled", Value::Bool(true)},
          {"tags", Value::Set({Value::String("x"), Value::String("y")})},
          {"ports", Value::List({Value::Int(0), Value::Int(65535), Value::Int(1LL << 40)})},
          {"labels", Value::Map({{"k", Value::String("v")}, {"empty", Value::String("")}})},
          {"rule", Value::List({Rule(80, Value::String("tcp")), Rule(81, Value::Null())})},
          {"members", Value::Set({Rule(1, Value::Unknown())})},
      }),
      // Nulls and unknowns at every level; an empty block list stays a list.
      Value::Object({
          {"name", Value::Unknown()},
          {"size", Value::Null()},
          {"enabled", Value::Null()},
          {"tags", Value::Unknown()},
          {"ports", Value::List({Value::Unknown()})},
          {"labels", Value::Null()},
          {"rule", Value::List({})},
          {"members", Value::Null()},
      }),
      Value::Null(),
      Value::Unknown(),
  };
  for (const Value& value : values) {
    auto bytes = EncodeMsgpack(value, ThingType());
    ASSERT_TRUE(bytes.ok()) << bytes.status().message();
    auto decoded = DecodeMsgpack(*bytes, ThingType());
    ASSERT_TRUE(decoded.ok()) << decoded.status().message();
    EXPECT_EQ(*decoded, value) << decoded->DebugString();
  }
}

TEST(MsgpackCodecTest, EncodesTheHostsLayout) {
  // "b" is declared before "a" so that sorting shows in the output, and "r" is missing from the
  // value below so that its empty array comes from the type alone.
  WireType type = WireType::Object({{"b", WireType::Number()},
                                    {"a", WireType::String()},
                                    {"r", WireType::List(WireType::Object({})).AsBlockCollection()}});
  // Attributes sorted by name, missing ones null, a null block an empty array.
  auto bytes = EncodeMsgpack(Value::Object({{"b", Value::Int(1)}, {"a", Value::Unknown()}}), type);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, Bytes({0x83, 0xa1, 'a', 0xd4, 0x00, 0x00, 0xa1, 'b', 0x01, 0xa1, 'r', 0x90}));
}

// A number may arrive as an integer of several widths, as a float or as decimal text. Each form
// must end as the same int64, including both ends of its range.
TEST(MsgpackCodecTest, DecodesEveryNumberForm) {
  struct Case {
    std::string bytes;
    int64_t want;
  } cases[] = {
      {Bytes({0x05}), 5},
      {Bytes({0xff}), -1},
      {Bytes({0xd3, 0x80, 0, 0, 0, 0, 0, 0, 0}), -9223372036854775807 - 1},
      {Bytes({0xcf, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), 9223372036854775807},
      {Bytes({0xcb, 0x40, 0x00, 0, 0, 0, 0, 0, 0}), 2},  // float64 2.0
      {Bytes({0xca, 0x40, 0x40, 0, 0}), 3},               // float32 3.0
      {Bytes({0xa3, '1', 'e', '3'}), 1000},               // decimal text
  };
  for (const auto& c : cases) {
    auto v = DecodeMsgpack(c.bytes, WireType::Number());
    ASSERT_TRUE(v.ok()) << v.status().message();
    EXPECT_EQ(v->as_int(), c.want);
  }
}

// First checks that an error deep in a value carries its message and path, then runs a table of
// inputs where only the refusal counts.
TEST(MsgpackCodecTest, RefusesMalformedInputWithThePath) {
  // {"rule": [{"port": 1}, {"port": 1.5}]}
  std::string fraction = Bytes({0x81, 0xa4, 'r', 'u', 'l', 'e', 0x92, 0x81, 0xa4, 'p', 'o', 'r', 't', 0x01,
                                0x81, 0xa4, 'p', 'o', 'r', 't', 0xcb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0});
  auto v = DecodeMsgpack(fraction, ThingType());
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.status().message(), "1.5 is not a whole number");
  // List steps count from 0, so the second rule, the one holding 1.5, is Index(1).
  EXPECT_EQ(DecodeErrorPath(v.status()),
            (AttributePath{PathStep::Attribute("rule"), PathStep::Index(1), PathStep::Attribute("port")}));

  // 63 nested maps that each declare 16 million pairs: 441 bytes that once
  // reserved 68 GB before the decoder found them missing.
  std::string nested;
  // Each level is 7 bytes: a map header with its declared count, then the key "k". The next level
  // stands as that key's value, so the claimed sizes pile up while the input stays small.
  for (int i = 0; i < 63; ++i) nested += Bytes({0xdf, 0x00, 0xff, 0xff, 0xff, 0xa1, 'k'});
  struct Case {
    const char* name;
    std::string bytes;
    // The type matters as much as the bytes: a row such as "string for bool" is well-formed
    // msgpack and is refused only because of its type.
    WireType type;
  } cases[] = {
      {"array declaring more than remains", Bytes({0xdd, 0x00, 0xff, 0xff, 0xff}), WireType::List(WireType::Number())},
      {"map declaring more than remains", Bytes({0x82, 0xa1, 'k', 0x01}), WireType::Map(WireType::Number())},
      {"nested declarations", nested, WireType::Map(WireType::String())},
      {"string longer than the bytes", Bytes({0xdb, 0x7f, 0xff, 0xff, 0xff, 'x'}), WireType::String()},
      {"extension longer than the bytes", Bytes({0xc9, 0x7f, 0xff, 0xff, 0xff, 0x01}), WireType::String()},
      {"nested too deeply", std::string(100, '\x91') + Bytes({0x01}), WireType::Number()},
      {"empty", "", ThingType()},
      {"truncated array", Bytes({0x93, 0x01}), WireType::List(WireType::Number())},
      {"trailing bytes", Bytes({0x01, 0x02}), WireType::Number()},
      {"reserved byte", Bytes({0xc1}), WireType::Number()},
      {"huge declared length", Bytes({0xdd, 0xff, 0xff, 0xff, 0xff}), WireType::List(WireType::Number())},
      {"string for bool", Bytes({0xa1, 'x'}), WireType::Bool()},
      {"number out of range", Bytes({0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), WireType::Number()},
      {"non-numeric text", Bytes({0xa2, '1', 'x'}), WireType::Number()},
      {"unsupported attribute", Bytes({0x81, 0xa1, 'z', 0xc0}), ThingType()},
      {"integer key", Bytes({0x81, 0x01, 0xc0}), WireType::Map(WireType::String())},
      {"array for object", Bytes({0x90}), ThingType()},
  };
  // The declared lengths must be checked against the bytes that remain before anything is
  // reserved, or the huge rows would exhaust memory instead of failing.
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeMsgpack(c.bytes, c.type).ok()) << c.name;
  }
}

TEST(MsgpackCodecTest, SurvivesCorruptedInput) {
  // Truncations and byte flips of a valid value: each decodes or fails, and
  // whatever decodes re-encodes.
  const Value value = Value::Object({
      {"name", Value::String("thing")},
      {"tags", Value::Set({Value::String("x")})},
      {"labels", Value::Map({{"k", Value::String("v")}})},
      {"rule", Value::List({Rule(80, Value::String("tcp"))})},
  });
  const std::string valid = EncodeMsgpack(value, ThingType()).value();
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // The modulus is one more than the size, so the cut can leave anything from no bytes to the
    // whole value.
    std::string bytes = valid.substr(0, random() % (valid.size() + 1));
    // Odd rounds also overwrite one byte. The empty check comes first because a modulus of zero is
    // undefined.
    if (round % 2 && !bytes.empty()) bytes[random() % bytes.size()] = static_cast<char>(random());
    auto decoded = DecodeMsgpack(bytes, ThingType());
    // A refusal is a fine outcome here. What must not happen is a crash, or a decoded value that
    // its own type cannot encode.
    if (decoded.ok()) {
      EXPECT_TRUE(EncodeMsgpack(*decoded, ThingType()).ok());
    }
  }
}

TEST(MsgpackCodecTest, AnyExtensionIsUnknownAndNullBlocksAreEmpty) {
  // An extension decodes to unknown whatever its code or payload, and whichever type is expected.
  EXPECT_TRUE(DecodeMsgpack(Bytes({0xd4, 0x00, 0x00}), WireType::String())->is_unknown());
  // Newer hosts refine unknowns in another extension code.
  EXPECT_TRUE(DecodeMsgpack(Bytes({0xc7, 0x01, 0x0c, 0x80}), WireType::Number())->is_unknown());

  // Null becomes an empty collection of the block's own kind, here a set and not a list.
  WireType set_block = WireType::Set(WireType::Object({})).AsBlockCollection();
  EXPECT_EQ(*DecodeMsgpack(Bytes({0xc0}), set_block), Value::Set({}));
  // Attributes missing from the map are filled in by type: the block list "rule" becomes empty,
  // the others null.
  auto object = DecodeMsgpack(Bytes({0x80}), ThingType());  // no attributes at all
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(object->field("rule"), Value::List({}));
  EXPECT_TRUE(object->field("members").is_null());
  EXPECT_TRUE(object->field("name").is_null());
}

// A value must match its type exactly when encoding. Text is not converted to a number, an
// attribute the type lacks is refused even when null, and a list is checked element by element.
TEST(MsgpackCodecTest, EncodingRefusesValuesThatDoNotFit) {
  auto secret = EncodeMsgpack(Value::String("s3cret"), WireType::Number());
  ASSERT_FALSE(secret.ok());
  EXPECT_EQ(secret.status().message(), R"(a string value does not fit type "number")");  // never the value
  EXPECT_FALSE(EncodeMsgpack(Value::Object({{"nope", Value::Null()}}), ThingType()).ok());
  EXPECT_FALSE(EncodeMsgpack(Value::List({Value::Bool(true)}), WireType::List(WireType::String())).ok());
}

// Whether a text is whole depends on its value, not its spelling: "1200e-2" is 12 and passes,
// "1e-1" is 0.1 and fails. The int64 limits must be exact: 9223372036854775807 passes and one more
// fails. A double could not tell these two apart, so the digits themselves have to be used.
TEST(IntegerFromDecimalTest, AcceptsOnlyExactWholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    // Not looked at when `ok` is false.
    int64_t want;
  } cases[] = {
      {"12", true, 12},
      {"-3", true, -3},
      {"+7", true, 7},
      {"1.0", true, 1},
      {"2e3", true, 2000},
      {"1.50E1", true, 15},
      {"1200e-2", true, 12},
      {"0.000", true, 0},
      {"-0", true, 0},
      {"007", true, 7},
      {"9223372036854775807", true, 9223372036854775807},
      {"-9223372036854775808", true, -9223372036854775807 - 1},
      {"9223372036854775808", false, 0},
      {"1e19", false, 0},
      {"1e400", false, 0},
      {"1.5", false, 0},
      {"1e-1", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"1e", false, 0},
      {"12abc", false, 0},
      {" 1", false, 0},
  };
  for (const auto& c : cases) {
    auto got = IntegerFromDecimal(c.text);
    EXPECT_EQ(got.ok(), c.ok) << c.text;
    // Needs both: the result may be read only if parsing succeeded, and a wrongly accepted text
    // has already been reported above.
    if (got.ok() && c.ok) {
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

TEST(JsonCodecTest, DecodesByTypeWithTheHostsConversions) {
  // Scalars convert towards the type: 5 becomes "5" for a string, "7" becomes 7 for a number,
  // "true" becomes a bool, and true becomes "true" inside a string map. 2.0 counts as the whole
  // number 2.
  auto v = DecodeJson(R"({"name": 5, "size": "7", "enabled": "true", "tags": ["a"],
                          "ports": [1, 2.0], "labels": {"k": true}, "rule": null})",
                      ThingType());
  ASSERT_TRUE(v.ok()) << v.status().message();
  EXPECT_EQ(v->field("name"), Value::String("5"));
  EXPECT_EQ(v->field("size"), Value::Int(7));
  EXPECT_EQ(v->field("enabled"), Value::Bool(true));
  EXPECT_EQ(v->field("tags"), Value::Set({Value::String("a")}));
  EXPECT_EQ(v->field("ports"), Value::List({Value::Int(1), Value::Int(2)}));
  EXPECT_EQ(v->field("labels"), Value::Map({{"k", Value::String("true")}}));
  EXPECT_EQ(v->field("rule"), Value::List({}));
  EXPECT_TRUE(v->field("members").is_null());  // missing
}

// State written under an older schema may hold attributes that the type no longer has. Decoding is
// strict unless the option is set, and the option reaches into nested blocks: both "retired" and
// the rule's "old" are dropped.
TEST(JsonCodecTest, StoredStateMayCarryDroppedAttributes) {
  const char* state = R"({"name": "n", "retired": {"x": 1}, "rule": [{"port": 1, "old": 2}]})";
  EXPECT_FALSE(DecodeJson(state, ThingType()).ok());
  auto v = DecodeJson(state, ThingType(), {.drop_unknown_attributes = true});
  ASSERT_TRUE(v.ok()) << v.status().message();
  // "port" survives next to the dropped "old", and the missing "proto" is filled with null.
  EXPECT_EQ(v->field("rule"), Value::List({Rule(1, Value::Null())}));
}

TEST(JsonCodecTest, RefusesMalformedInput) {
  using namespace std::string_literals;
  // The `s` suffix on the last three keeps the bytes after the NUL. Without it the first of them
  // would shrink to a complete object and no longer test what follows the NUL. Conversions have
  // limits too: the text "true" is accepted as a bool, the number 1 is not.
  const std::string cases[] = {
      "", "{", "[1,", "nul", R"({"size": 1.5})", R"({"size": "x"})", R"({"size": 1e300})",
      R"({"enabled": 1})", R"({"tags": "a"})", R"({"rule": [{"port": true}]})", "[]",
      // The parser stopped at a NUL byte and took what came before.
      "{\"name\":\"n\"}\0{{{"s, "{}\0"s, "{\"name\":\"a\0b\"}"s,
  };
  for (const std::string& text : cases) EXPECT_FALSE(DecodeJson(text, ThingType()).ok()) << text;
  // A text where a number belongs is refused without being repeated.
  for (const std::string text : {R"({"size": "hunter2!"})", "\x81\xa4size\xa8hunter2!"}) {
    // The first character picks the codec: the JSON text starts with a brace, the msgpack bytes do
    // not. Both must answer with the same message.
    auto refused = text[0] == '{' ? DecodeJson(text, ThingType()) : DecodeMsgpack(text, ThingType());
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_EQ(refused.status().message(), "a number is required");
  }
  auto v = DecodeJson(R"({"labels": {"k": [1]}})", ThingType());
  ASSERT_FALSE(v.ok());
  // A map entry shows up in the path as a Key step, where an object's field is an Attribute step.
  EXPECT_EQ(DecodeErrorPath(v.status()), (AttributePath{PathStep::Attribute("labels"), PathStep::Key("k")}));
}

}  // namespace
}  // namespace framework

/*
 * Fixes the exact hashes, order and text form behind sets. A string hashes through its CRC, a
 * block through a serialised text of its fields, and HashSet uses the hash both to detect an
 * element it already has and, as decimal text, to order its elements. The expected values are
 * literal because a changed hash would reorder sets and change which elements count as equal.
 */
#include "framework/set.h"

#include <gtest/gtest.h>

#include "framework/schema.h"

namespace framework {
namespace {

TEST(HashStringTest, CrcReadAsSignedAndMadeNonNegative) {
  // For "a" the CRC 0xe8b7be43 is 3904355907 unsigned and -390611389 as a signed 32-bit number, so
  // the result is 390611389. 0x80000000 is the smallest such number; negating it does not fit, and
  // the result is 0, the same as for the empty string.
  const struct {
    std::string text;
    int want;
  } cases[] = {
      {"", 0},
      {"abc", 891568578},                             // 0x352441c2: already positive
      {"a", 390611389},                               // 0xe8b7be43: negated
      {"example.com", 1225109831},                    // 0xb6fa4eb9: negated
      {std::string("\x4e\x85\xec\x36", 4), 0},        // 0x80000000: no positive counterpart
  };
  for (const auto& c : cases) EXPECT_EQ(HashString(c.text), c.want) << c.text;
}

TEST(HashSetTest, OrdersByDecimalTextOfTheHash) {
  // Hashes 9, 10 and 100 sort as text: "10" < "100" < "9".
  HashSet set([](const Value& v) { return static_cast<int>(v.as_int()); });
  for (int n : {9, 100, 10}) EXPECT_TRUE(set.Add(Value::Int(n)));
  EXPECT_EQ(set.ToValue(), Value::Set({Value::Int(10), Value::Int(100), Value::Int(9)}));

  // The same with the string hash: "example.com" (1225109831) comes before
  // "a" (390611389) although its hash is the larger number.
  Attribute names = Attribute::SetOf(AttributeKind::kString).Optional();
  EXPECT_EQ(OrderSet(SetHashOf(names), {Value::String("a"), Value::String("example.com")}),
            (std::vector<Value>{Value::String("example.com"), Value::String("a")}));
}

TEST(HashSetTest, AnElementWithAKnownHashIsNotAdded) {
  // Only name feeds the hash, so services that differ in status alone are one element to Add and
  // Contains.
  HashSet services(HashOfBlockField("name"));
  auto service = [](const char* name, const char* status) {
    return Value::Object({{"name", Value::String(name)}, {"status", Value::String(status)}});
  };
  EXPECT_TRUE(services.Add(service("image", "UP")));
  EXPECT_FALSE(services.Add(service("image", "DOWN")));  // same name, same hash
  EXPECT_TRUE(services.Contains(service("image", "anything")));
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services.List()[0].field("status").as_string(), "UP");  // the first stays
}

TEST(HashBlockTest, SerialisesEveryFieldInKeyOrderWithZeroValuesForUnset) {
  const SchemaMap probe = {
      {"type", Attribute::String().Required()},
      {"port", Attribute::Int().Optional()},
      {"negate", Attribute::Bool().Optional()},
      {"status", Attribute::String().Computed()},  // computed fields count too
      {"codes", Attribute::ListOf(AttributeKind::kInt).Optional()},
      {"tags", Attribute::MapOf(AttributeKind::kString).Optional()},
  };
  const Value full = Value::Object({{"type", Value::String("http")},
                                    {"port", Value::Int(80)},
                                    {"negate", Value::Bool(true)},
                                    {"status", Value::String("ok")},
                                    {"codes", Value::List({Value::Int(200), Value::Int(301)})},
                                    {"tags", Value::Map({{"a", Value::String("b")}})}});
  // Fields follow alphabetical key order, not the order of declaration above. Lists use round
  // brackets, maps square ones, and a bool is written as 1 or 0.
  EXPECT_EQ(SerializeBlockForHash(probe, full),
            "codes:(200;301;);negate:1;port:80;status:ok;tags:[a:b;];type:http;");

  const Value sparse = Value::Object({{"type", Value::String("tcp")}});
  // Leaves out tags, as sparse does; the other optional fields carry their zero values explicitly.
  const Value spelled_out = Value::Object({{"type", Value::String("tcp")},
                                           {"port", Value::Int(0)},
                                           {"negate", Value::Bool(false)},
                                           {"status", Value::String("")},
                                           {"codes", Value::List({})}});
  EXPECT_EQ(SerializeBlockForHash(probe, sparse), "codes:();negate:0;port:0;status:;tags:[];type:tcp;");
  // Without this equality, one block could enter a set twice, once with fields unset and once with
  // zeros.
  EXPECT_EQ(HashBlock(probe, sparse), HashBlock(probe, spelled_out));
}

TEST(HashBlockTest, NestedBlocksAndSets) {
  const SchemaMap inner = {{"name", Attribute::String().Optional()}};
  const SchemaMap outer = {
      {"rules", Attribute::ListOfBlocks(inner).Optional()},
      {"zones", Attribute::SetOf(AttributeKind::kString).Optional()},
  };
  // The zones are given in the reverse of set order, so the expected text shows that serialising
  // sorts them. Each nested block is enclosed in angle brackets.
  const Value v = Value::Object({
      {"rules", Value::List({Value::Object({{"name", Value::String("x")}})})},
      {"zones", Value::Set({Value::String("a"), Value::String("example.com")})},
  });
  // Nested sets serialise in set order whatever order they arrived in.
  EXPECT_EQ(SerializeBlockForHash(outer, v), "rules:(<name:x;>;);zones:{example.com;a;};");
}

}  // namespace
}  // namespace framework

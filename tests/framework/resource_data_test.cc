/*
 * Pins down how ResourceData answers reads and takes writes against a schema. A read prefers a
 * value written through a setter, then the planned object given as third constructor argument,
 * then the stored object given as second. What is unset or unknown at the top level reads as the
 * zero value of the attribute's type. Wrong keys and types do not stop the caller; they are
 * collected for Misuse(). State() joins the result into one object.
 */
#include "framework/resource_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace framework {
namespace {

// ResourceData is given a pointer to the schema, so the map is a function static, which outlives
// the objects the tests build on it.
const SchemaMap& TestSchema() {
  static const SchemaMap schema = {
      {"s", Attribute::String().Optional()},
      {"n", Attribute::Int().Optional()},
      {"b", Attribute::Bool().Optional()},
      {"l", Attribute::ListOf(AttributeKind::kString).Optional()},
      {"st", Attribute::SetOf(AttributeKind::kString).Optional()},
      {"m", Attribute::MapOf(AttributeKind::kString).Optional()},
      {"blk", Attribute::ListOfBlocks({{"port", Attribute::Int().Optional()},
                                       {"name", Attribute::String().Optional()}})
                  .Optional()},
  };
  return schema;
}

// The planned object is null, so reads fall through to the stored value being tested.
ResourceData DataWith(const std::string& key, Value v) {
  return ResourceData(&TestSchema(), Value::Object({{key, std::move(v)}, {"id", Value::String("7")}}), Value());
}

TEST(ResourceDataTest, ZeroValuesAndPresence) {
  // Present means more than stored: 0, "", false and an empty list count as absent even when they
  // were set explicitly. A list holding just "" is present because it is not empty, while a list
  // holding just an unknown is returned as it is and still counts as absent.
  const struct {
    std::string key;
    Value stored;
    Value want;
    bool present;
  } cases[] = {
      {"s", Value(), Value::String(""), false},
      {"s", Value::String(""), Value::String(""), false},
      {"s", Value::Unknown(), Value::String(""), false},
      {"s", Value::String("x"), Value::String("x"), true},
      {"n", Value(), Value::Int(0), false},
      {"n", Value::Int(0), Value::Int(0), false},
      {"n", Value::Int(-3), Value::Int(-3), true},
      {"b", Value(), Value::Bool(false), false},
      {"b", Value::Bool(false), Value::Bool(false), false},
      {"b", Value::Bool(true), Value::Bool(true), true},
      {"l", Value(), Value::List({}), false},
      {"l", Value::List({}), Value::List({}), false},
      {"l", Value::List({Value::String("")}), Value::List({Value::String("")}), true},
      {"l", Value::List({Value::Unknown()}), Value::List({Value::Unknown()}), false},
      {"st", Value(), Value::Set({}), false},
      {"st", Value::Set({Value::String("a")}), Value::Set({Value::String("a")}), true},
      {"m", Value(), Value::Map({}), false},
      {"m", Value::Map({{"k", Value::String("v")}}), Value::Map({{"k", Value::String("v")}}), true},
      {"blk", Value(), Value::List({}), false},
  };
  for (const auto& c : cases) {
    const ResourceData d = DataWith(c.key, c.stored);
    EXPECT_EQ(d.Get(c.key), c.want) << c.key << " = " << c.stored.DebugString();
    const auto [value, present] = d.GetOk(c.key);
    EXPECT_EQ(value, c.want) << c.key;
    EXPECT_EQ(present, c.present) << c.key << " = " << c.stored.DebugString();
  }
}

TEST(ResourceDataTest, NestedKeysReachIntoBlocksListsAndMaps) {
  // Neither block is complete: the first lacks name, the second holds a null port. Both gaps must
  // read alike, as the zero value and as not present.
  const Value blocks = Value::List({Value::Object({{"port", Value::Int(80)}}),
                                    Value::Object({{"name", Value::String("b")}, {"port", Value()}})});
  const ResourceData d(&TestSchema(),
                       Value::Object({{"blk", blocks},
                                      {"m", Value::Map({{"a.b", Value::String("dotted")}})},
                                      {"l", Value::List({Value::String("x"), Value::String("y")})}}),
                       Value());
  EXPECT_EQ(d.GetInt("blk.0.port"), 80);
  EXPECT_EQ(d.GetString("blk.0.name"), "");  // unset field reads as zero
  EXPECT_FALSE(d.GetOk("blk.1.port").second);
  EXPECT_TRUE(d.GetOk("blk.1.name").second);
  EXPECT_EQ(d.GetInt("blk.#"), 2);
  EXPECT_EQ(d.GetInt("blk.9.port"), 0);  // past the end
  // A map takes the whole rest of the path as its key, dots included, so this finds "a.b" and does
  // not look for an "a" first.
  EXPECT_EQ(d.GetString("m.a.b"), "dotted");
  EXPECT_EQ(d.GetString("l.1"), "y");
  // Whole blocks come back with every field.
  EXPECT_EQ(d.Get("blk.0"), Value::Object({{"name", Value::String("")}, {"port", Value::Int(80)}}));
}

TEST(ResourceDataTest, ReadsSeeWritesThenAppliedValuesThenStoredOnes) {
  ResourceData d(&TestSchema(), Value::Object({{"s", Value::String("stored")}, {"n", Value::Int(1)}, {"id", Value::String("9")}}),
                 Value::Object({{"s", Value::String("planned")}, {"n", Value::Int(1)}}));
  // Only the stored object has an id here, so the read falls back to it although a plan exists.
  EXPECT_EQ(d.Id(), "9");
  EXPECT_EQ(d.GetString("s"), "planned");
  EXPECT_TRUE(d.HasChange("s"));
  EXPECT_FALSE(d.HasChange("n"));
  EXPECT_FALSE(d.HasChange("b"));  // null against null
  EXPECT_EQ(d.GetChange("s"), std::make_pair(Value::String("stored"), Value::String("planned")));
  d.SetString("s", "written");
  EXPECT_EQ(d.GetString("s"), "written");
}

TEST(ResourceDataTest, MisuseIsRecordedAndTheWriteDropped) {
  ResourceData d(&TestSchema(), Value::Object({{"s", Value::String("stored")}}), Value());
  d.SetString("missing", "x");
  d.SetInt("s", 1);
  // One bad field drops the whole list, and the message names the element it was found in, blk.0.
  d.Set("blk", Value::List({Value::Object({{"bogus", Value::Int(1)}})}));
  d.Set("l", Value::List({Value::Int(1)}));
  // An undeclared key has no type that could supply a zero value, so the read gives null.
  EXPECT_TRUE(d.Get("nope").is_null());
  EXPECT_TRUE(d.Get("s.0").is_null());      // a string has no elements
  EXPECT_FALSE(d.HasChange("blk.0.nope"));  // recorded once, not per side
  EXPECT_EQ(d.GetString("s"), "stored");
  EXPECT_THAT(d.Misuse(), ::testing::ElementsAre(
                              "setting undeclared attribute \"missing\"",
                              "setting \"s\": s: expected string, got int",
                              "setting \"blk\": blk.0: unknown field \"bogus\"",
                              "setting \"l\": l.0: expected string, got int",
                              "reading undeclared attribute \"nope\"",
                              "reading undeclared attribute \"s.0\"",
                              "reading undeclared attribute \"blk.0.nope\""));
}

TEST(ResourceDataTest, SetOrdersSetsAndAcceptsBlocksAsMaps) {
  ResourceData d(&TestSchema(), Value(), Value());
  // Unset reads as a freshly built empty list, owned by nobody but the read.
  EXPECT_TRUE(d.GetStringList("st").empty());
  // A list given for a set is hashed: duplicates go, set order applies.
  d.SetStringList("st", {"a", "example.com", "a"});
  // Sets are ordered by the decimal text of the hash: "1225109831" for example.com comes before
  // "390611389" for a.
  EXPECT_EQ(d.GetStringList("st"), (std::vector<std::string>{"example.com", "a"}));
  // Blocks may be given as maps; missing fields become unset.
  d.Set("blk", Value::List({Value::Map({{"port", Value::Int(1)}})}));
  EXPECT_EQ(d.GetInt("blk.0.port"), 1);
  EXPECT_FALSE(d.GetOk("blk.0.name").second);
  // Giving a list for a set or a map for a block is an accepted form, so neither write above is
  // recorded.
  EXPECT_TRUE(d.Misuse().empty());
}

TEST(ResourceDataTest, SetsFromTheHostAreReadInSetOrder) {
  // This set arrives through the constructor and not through a setter, yet it has to read in the
  // same order.
  const ResourceData d(&TestSchema(), Value::Object({{"st", Value::Set({Value::String("a"), Value::String("example.com")})}}),
                       Value());
  EXPECT_EQ(d.GetStringList("st"), (std::vector<std::string>{"example.com", "a"}));
}

TEST(ResourceDataTest, StateHoldsEveryAttributeAndTheIdButNoUnknowns) {
  ResourceData d(&TestSchema(), Value(),
                 Value::Object({{"s", Value::Unknown()}, {"n", Value::Int(5)}, {"id", Value::Unknown()}}));
  EXPECT_EQ(d.Id(), "");
  d.SetId("42");
  const Value state = d.State();
  // The seven declared attributes and the id make eight fields; attributes without a value are
  // included.
  EXPECT_EQ(state.fields().size(), TestSchema().size() + 1);
  EXPECT_TRUE(state.field("s").is_null());
  EXPECT_EQ(state.field("n"), Value::Int(5));
  EXPECT_EQ(state.field("id"), Value::String("42"));
  // An empty id is written to the state as null, not as an empty string.
  d.SetId("");
  EXPECT_TRUE(d.State().field("id").is_null());
}

}  // namespace
}  // namespace framework

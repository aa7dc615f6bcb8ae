// Schema conversion: what the host is told about each attribute, and the
// value type that goes with it.
#include <gtest/gtest.h>

#include <chrono>

#include "framework/server/wire_schema.h"

namespace framework {
namespace {

// Builds small schemas by hand, converts them with ToWireSchema and ToWireResourceSchema, and
// checks the tfplugin5 messages along with the type text that ImpliedType and ResourceWireType
// give. FindAttribute and FindBlock look entries up by name and return a pointer into the message
// they were given, or null when no name matches, so that message must outlive the pointer. A
// nested collection becomes an attribute when it is only computed and a block when the
// configuration may set it; the first two tests cover one side each.
const tfplugin5::Schema::Attribute* FindAttribute(const tfplugin5::Schema::Block& block, const std::string& name) {
  for (const auto& a : block.attributes()) {
    if (a.name() == name) return &a;
  }
  return nullptr;
}

const tfplugin5::Schema::NestedBlock* FindBlock(const tfplugin5::Schema::Block& block, const std::string& name) {
  for (const auto& b : block.block_types()) {
    if (b.type_name() == name) return &b;
  }
  return nullptr;
}

SchemaMap RuleBlock() {
  return {{"port", Attribute::Int().Required()}, {"proto", Attribute::String().Optional().Description("p")}};
}

TEST(WireSchemaTest, AttributesCarryTypeFlagsAndTexts) {
  // The list declares no id; WithIdAttribute adds the optional and computed one that the table
  // below expects.
  SchemaMap schema = WithIdAttribute({
      {"name", Attribute::String().Required().Description("The name.")},
      {"region", Attribute::String().Required().EnvDefault("REGION")},
      {"size", Attribute::Int().Optional().Computed().Default(Value::Int(1))},
      {"secret", Attribute::String().Optional().Sensitive()},
      {"old", Attribute::Bool().Optional().Deprecated("use new")},
      {"tags", Attribute::SetOf(AttributeKind::kString).Optional()},
      {"ports", Attribute::ListOf(AttributeKind::kInt).Optional()},
      {"labels", Attribute::MapOf(AttributeKind::kBool).Optional()},
      {"members", Attribute::SetOfBlocks(RuleBlock()).Computed()},
  });
  tfplugin5::Schema wire = ToWireSchema(schema, "A thing.", "Use thing instead");
  EXPECT_EQ(wire.version(), 0);
  EXPECT_EQ(wire.block().description(), "A thing.");
  EXPECT_TRUE(wire.block().deprecated());

  // The type is compared as exact JSON text, so spacing and the order of object keys count too.
  struct Want {
    const char* name;
    const char* type;
    bool required, optional, computed;
  } wants[] = {
      {"id", R"("string")", false, true, true},
      {"name", R"("string")", true, false, false},
      {"region", R"("string")", false, true, false},  // the environment may fill it
      {"size", R"("number")", false, true, true},
      {"tags", R"(["set","string"])", false, true, false},
      {"ports", R"(["list","number"])", false, true, false},
      {"labels", R"(["map","bool"])", false, true, false},
      {"members", R"(["set",["object",{"port":"number","proto":"string"}]])", false, false, true},
  };
  for (const auto& want : wants) {
    const auto* a = FindAttribute(wire.block(), want.name);
    // A missing attribute ends the test here, because the checks below dereference the pointer.
    ASSERT_NE(a, nullptr) << want.name;
    EXPECT_EQ(a->type(), want.type) << want.name;
    EXPECT_EQ(a->required(), want.required) << want.name;
    EXPECT_EQ(a->optional(), want.optional) << want.name;
    EXPECT_EQ(a->computed(), want.computed) << want.name;
  }
  EXPECT_EQ(FindAttribute(wire.block(), "name")->description(), "The name.");
  EXPECT_TRUE(FindAttribute(wire.block(), "secret")->sensitive());
  EXPECT_TRUE(FindAttribute(wire.block(), "old")->deprecated());
  EXPECT_FALSE(FindAttribute(wire.block(), "name")->deprecated());
  // "members" is the only nested collection here, and as it is computed only, it must not show up
  // as a block as well.
  EXPECT_EQ(wire.block().block_types_size(), 0);
}

TEST(WireSchemaTest, ConfigurableNestedCollectionsAreBlocks) {
  // "probe" is optional and computed at once: being configurable decides, so it still becomes a
  // block.
  SchemaMap schema = {
      {"rule", Attribute::ListOfBlocks(RuleBlock()).Required().MaxItems(3)},
      {"probe", Attribute::SetOfBlocks(RuleBlock()).Optional().Computed()},
  };
  tfplugin5::Schema wire = ToWireSchema(schema);
  EXPECT_FALSE(wire.block().deprecated());
  EXPECT_EQ(wire.block().attributes_size(), 0);

  const auto* rule = FindBlock(wire.block(), "rule");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->nesting(), tfplugin5::Schema::NestedBlock::LIST);
  // The schema sets only MaxItems(3); the minimum of 1 follows from Required, as the optional
  // "probe" below has 0.
  EXPECT_EQ(rule->min_items(), 1);
  EXPECT_EQ(rule->max_items(), 3);
  EXPECT_TRUE(FindAttribute(rule->block(), "port")->required());
  EXPECT_EQ(FindAttribute(rule->block(), "proto")->description(), "p");
  // An id is not added to the elements of a nested block.
  EXPECT_EQ(FindAttribute(rule->block(), "id"), nullptr);

  const auto* probe = FindBlock(wire.block(), "probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->nesting(), tfplugin5::Schema::NestedBlock::SET);
  EXPECT_EQ(probe->min_items(), 0);

  // Blocks are absent from the attribute list but still part of the object's type. Its keys come
  // in name order, so "probe" precedes "rule" although it is declared second.
  WireType type = ImpliedType(schema);
  EXPECT_TRUE(type.attributes().at("rule").is_block_collection());
  EXPECT_EQ(type.JsonText(),
            R"(["object",{"probe":["set",["object",{"port":"number","proto":"string"}]],)"
            R"("rule":["list",["object",{"port":"number","proto":"string"}]]}])");
}

TEST(WireSchemaTest, DeclaredIdIsKept) {
  // A declared id wins over the generated one, which would be computed and not required.
  SchemaMap schema = WithIdAttribute({{"id", Attribute::String().Required()}});
  EXPECT_TRUE(schema.at("id").required);
  EXPECT_FALSE(schema.at("id").computed);
  EXPECT_TRUE(WithIdAttribute({}).at("id").computed);
}

// As hosts' other providers have it, so every host takes
// `timeouts { create = "30s" }`: one nested block of optional strings, only
// for the operations the type declares.
TEST(WireSchemaTest, DeclaredTimeoutsAreASingleBlockOfOptionalTexts) {
  ResourceType type;
  type.schema = {{"name", Attribute::String().Required()}};
  // Without declared timeouts there is no block at all, not an empty one.
  EXPECT_EQ(FindBlock(ToWireResourceSchema(type).block(), "timeouts"), nullptr);

  // Two operations are given a time, so exactly two attributes are expected below.
  type.timeouts = {.create = std::chrono::minutes(10), .delete_ = std::chrono::minutes(1)};
  const tfplugin5::Schema wire = ToWireResourceSchema(type);
  const auto* block = FindBlock(wire.block(), "timeouts");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->nesting(), tfplugin5::Schema::NestedBlock::SINGLE);
  ASSERT_EQ(block->block().attributes_size(), 2);
  for (const auto& a : block->block().attributes()) {
    EXPECT_EQ(a.type(), R"("string")");
    EXPECT_TRUE(a.optional());
    EXPECT_FALSE(a.required() || a.computed());
  }
  // The default is written in the short form a user would type: ten minutes reads `10m`.
  EXPECT_EQ(FindAttribute(block->block(), "create")->description(),
            "How long the create may wait, e.g. \"45s\", \"10m\" or \"1h30m\". Defaults to `10m`.");
  // ToWireResourceSchema adds the id itself; type.schema declares only "name".
  EXPECT_NE(FindAttribute(wire.block(), "id"), nullptr);
  // The member delete_ appears on the wire as "delete", without the underscore.
  EXPECT_EQ(ResourceWireType(type).JsonText(),
            R"(["object",{"id":"string","name":"string","timeouts":["object",{"create":"string","delete":"string"}]}])");
}

}  // namespace
}  // namespace framework

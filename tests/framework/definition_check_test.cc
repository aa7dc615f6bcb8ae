#include "framework/definition_check.h"

#include <gtest/gtest.h>

#include "framework/engine.h"

namespace framework {
namespace {

base::Status Ok(ResourceData&, const std::any&) { return base::Status(); }

TEST(DefinitionCheckTest, FindsInconsistentSchemas) {
  auto nested = [](Attribute inner) { return Attribute::ListOfBlocks({{"inner", std::move(inner)}}).Optional(); };
  const struct {
    Attribute attribute;
    std::string want;  // empty: consistent
  } cases[] = {
      {Attribute::String().Optional(), ""},
      {Attribute::String().Required().EnvDefault("X"), ""},
      {Attribute::String().Optional().Computed().ForceNew(), ""},
      {Attribute::SetOfBlocks({{"s", Attribute::String().Required()}}).Computed(), ""},
      {Attribute::String(), "\"a\": one of required, optional or computed must be set"},
      {Attribute::String().Required().Optional(), "\"a\": a required attribute cannot also be optional or computed"},
      {Attribute::Int().Optional().Computed().Default(Value::Int(1)),
       "\"a\": default needs an optional attribute that is not computed"},
      {Attribute::Int().Optional().Default(Value::String("1")), "\"a\": default does not match the attribute's kind"},
      {Attribute::String().Optional().Default(Value::String("x")).EnvDefault("X"),
       "\"a\": default and environment default exclude each other"},
      {Attribute::Int().Optional().EnvDefault("X", Value::String("")),
       "\"a\": environment fallback does not match the attribute's kind"},
      {Attribute::String().Computed().Validate([](const Value&, const std::string&) { return base::Status(); }),
       "\"a\": a computed-only attribute has nothing to validate"},
      {Attribute::ListOf(AttributeKind::kList).Optional(), "\"a\": collection elements must be strings, ints or bools"},
      {Attribute::String().Optional().Hash([](const Value&) { return 1; }), "\"a\": only sets take a hash function"},
      {Attribute::SetOf(AttributeKind::kString).Optional().MaxItems(1),
       "\"a\": item bounds apply to nested blocks only"},
      {nested(Attribute::Bool()), "\"a.inner\": one of required, optional or computed must be set"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckSchema({{"a", c.attribute}}).message(), c.want);
  }
}

TEST(DefinitionCheckTest, NamesTheTypeAndChecksCallbacks) {
  ProviderDefinition p;
  ResourceType t;
  t.schema = {{"a", Attribute::String().Optional()}};
  t.create = t.read = t.delete_ = Ok;
  p.resources["zelt_ok"] = t;
  EXPECT_TRUE(CheckProviderDefinition(p).ok());

  ResourceType no_delete = t;
  no_delete.delete_ = nullptr;
  p.resources["zelt_bad"] = no_delete;
  EXPECT_EQ(CheckProviderDefinition(p).message(),
            "resource \"zelt_bad\": create, read and delete callbacks are required");
  p.resources.erase("zelt_bad");

  ResourceType misnamed_check = t;
  misnamed_check.config_checks = {{{"a", "b"}, "a", [](const ResourceData&) { return base::Status(); }}};
  p.resources["zelt_bad"] = misnamed_check;
  EXPECT_EQ(CheckProviderDefinition(p).message(),
            "resource \"zelt_bad\": a configuration check names undeclared attribute \"b\"");
  p.resources.erase("zelt_bad");

  DataSourceType d;
  d.schema = {{"id", Attribute::String().Computed()}};
  d.read = Ok;
  p.data_sources["zelt_ds"] = d;
  EXPECT_EQ(CheckProviderDefinition(p).message(),
            "data source \"zelt_ds\": \"id\": is reserved for the object's id");
}

TEST(DefinitionCheckDeathTest, EngineRefusesAnInconsistentDefinition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ProviderDefinition p;
  p.settings = {{"endpoint", Attribute::String()}};
  EXPECT_DEATH(Engine engine(p), "invalid provider definition: provider settings: \"endpoint\": one of required");
}

}  // namespace
}  // namespace framework

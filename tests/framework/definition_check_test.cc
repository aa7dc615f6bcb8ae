/*
 * Feeds small hand-built definitions to CheckSchema and CheckProviderDefinition and compares the
 * whole message each one answers, so a change of wording fails here as well as a change of rule.
 * The schema table puts one attribute under the key "a"; the provider tests start from a
 * definition that passes and vary it for each case. The last test hands an inconsistent definition
 * to Engine and expects its constructor to end the process.
 */
#include "framework/definition_check.h"

#include <gtest/gtest.h>

#include <chrono>

#include "framework/engine.h"

namespace framework {
namespace {

// Serves as create, read, delete and set_id, which share this signature. It sets no id and no
// value: the checks look at whether a callback is there, not at what it does.
base::Status Ok(ResourceData&, const std::any&) { return base::Status(); }

TEST(DefinitionCheckTest, FindsInconsistentSchemas) {
  // The surrounding block list is optional and so consistent in itself. A fault of the inner
  // attribute must then be reported under the path "a.inner".
  auto nested = [](Attribute inner) { return Attribute::ListOfBlocks({{"inner", std::move(inner)}}).Optional(); };
  // Optional and computed together pass, but adding a default to them does not, while EnvDefault
  // is accepted on a required attribute. A string "1" as the default of an int is refused: kinds
  // are compared, not converted.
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
  // update stays unset and the check below still passes, so a type like this one may go without
  // it.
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
  // The check covers "a" and "b", of which the schema declares only "a"; the message must name the
  // undeclared one.
  misnamed_check.config_checks = {{{"a", "b"}, "a", [](const ResourceData&) { return base::Status(); }}};
  p.resources["zelt_bad"] = misnamed_check;
  EXPECT_EQ(CheckProviderDefinition(p).message(),
            "resource \"zelt_bad\": a configuration check names undeclared attribute \"b\"");
  p.resources.erase("zelt_bad");

  ResourceType timeouts_twice = t;
  timeouts_twice.schema["timeouts"] = Attribute::String().Optional();
  timeouts_twice.timeouts.create = std::chrono::minutes(1);
  p.resources["zelt_bad"] = timeouts_twice;
  EXPECT_EQ(CheckProviderDefinition(p).message(),
            "resource \"zelt_bad\": \"timeouts\" is the framework's block for declared timeouts, not an attribute");
  // The data source check below expects its own message, so no faulty resource may be left in the
  // provider.
  p.resources.erase("zelt_bad");

  DataSourceType d;
  d.schema = {{"id", Attribute::String().Computed()}};
  d.read = Ok;
  p.data_sources["zelt_ds"] = d;
  EXPECT_EQ(CheckProviderDefinition(p).message(),
            "data source \"zelt_ds\": \"id\": is reserved for the object's id");
}

TEST(DefinitionCheckTest, ChecksIdentitiesListsFunctionsAndMoves) {
  // Builds a fresh provider for each case, so no row sees what another changed. z_rec has an
  // identity and z_plain has none, which the list rows rely on; "pass" and "tags" are there to be
  // refused in an identity, one as sensitive, the other as a set.
  auto base = [] {
    ProviderDefinition p;
    ResourceType t;
    t.schema = {{"zone", Attribute::String().Required()},
                {"pass", Attribute::String().Optional().Sensitive()},
                {"tags", Attribute::SetOf(AttributeKind::kString).Optional()}};
    t.create = t.read = t.delete_ = Ok;
    t.identity = Identity::Of({"zone", "id"});
    p.resources["z_rec"] = t;
    t.identity = Identity();
    p.resources["z_plain"] = t;
    return p;
  };
  auto with_identity = [&](Identity identity) {
    ProviderDefinition p = base();
    p.resources["z_rec"].identity = std::move(identity);
    return p;
  };
  auto with_list = [&](const std::string& name) {
    ProviderDefinition p = base();
    p.list_resources[name].list = [](const ResourceData&, ListResults&, const std::any&) { return base::Status(); };
    return p;
  };
  // Parameter and result types carry none of the required, optional or computed marks a schema
  // attribute needs, and the "fqdn" row passes that way.
  auto with_function = [&](const std::string& name, std::vector<FunctionParameter> parameters,
                           Attribute result = Attribute::String()) {
    ProviderDefinition p = base();
    Function f;
    f.parameters = std::move(parameters);
    f.return_type = std::move(result);
    f.call = [](const std::vector<Value>&) -> base::Result<Value> { return Value(); };
    p.functions[name] = f;
    return p;
  };
  // The default address keeps the rows about pairs clear of the address rule. The last row empties
  // the list for a pair that is otherwise accepted. base() has neither moves nor addresses and
  // passes, so addresses are needed only with moves.
  auto with_moves = [&](std::vector<ResourceMove> moves, std::vector<std::string> addresses = {"r/z/z"}) {
    ProviderDefinition p = base();
    p.moves = std::move(moves);
    p.addresses = std::move(addresses);
    return p;
  };
  Identity by_zone = Identity::Of({"zone"});
  // Without "id" in the identity, set_id has to be there, though it need not prove itself: Ok sets
  // no id and is accepted. The next row has the same identity without it.
  by_zone.set_id = Ok;
  Identity negative = Identity::Of({"id"});
  // Naming "id" makes set_id unnecessary, which leaves the version as the only fault.
  negative.version = -1;
  const struct {
    ProviderDefinition definition;
    std::string want;  // empty: consistent
  } cases[] = {
      {base(), ""},
      {with_identity(by_zone), ""},
      {with_identity(Identity::Of({"zone"})),
       "resource \"z_rec\": identity: without \"id\" it needs set_id to find the id from its attributes"},
      {with_identity(Identity::Of({"nope", "id"})), "resource \"z_rec\": \"nope\": identity attribute is not in the schema"},
      {with_identity(Identity::Of({"tags", "id"})),
       "resource \"z_rec\": \"tags\": identity attributes must be strings, ints or bools"},
      {with_identity(Identity::Of({"pass", "id"})),
       "resource \"z_rec\": \"pass\": a sensitive attribute cannot be part of the identity"},
      {with_identity(Identity::Of({"id", "id"})), "resource \"z_rec\": \"id\": is named twice in the identity"},
      {with_identity(negative), "resource \"z_rec\": identity: the version must not be negative"},
      {with_list("z_rec"), ""},
      {with_list("z_plain"),
       "list resource \"z_plain\": a list type is named after a resource type with an identity"},
      {with_list("z_none"), "list resource \"z_none\": a list type is named after a resource type with an identity"},
      {with_function("fqdn", {{"name", Attribute::String()}, {"parts", Attribute::ListOf(AttributeKind::kString)}}), ""},
      {with_function("not-an-identifier", {}), "function \"not-an-identifier\": the name must be an identifier"},
      {with_function("f", {{"a b", Attribute::String()}}), "function \"f\": \"a b\": a parameter name must be an identifier"},
      {with_function("f", {{"a", Attribute::String()}, {"a", Attribute::Int()}}),
       "function \"f\": \"a\": is a parameter name twice"},
      {with_function("f", {{"a", Attribute::ListOfBlocks({{"x", Attribute::String().Optional()}})}}),
       "function \"f\": \"a\": a collection type holds strings, ints or bools"},
      {with_function("f", {}, Attribute::ListOf(AttributeKind::kMap)),
       "function \"f\": \"result\": a collection type holds strings, ints or bools"},
      {with_moves({{"z_plain", "z_rec"}}), ""},
      {with_moves({{"z_plain", "z_nope"}}), "move z_plain -> z_nope: both must be resource types of the provider"},
      {with_moves({{"z_rec", "z_rec"}}), "move z_rec -> z_rec: a type does not move to itself"},
      {with_moves({{"z_plain", "z_rec"}}, {}), "moves need the provider's own addresses to accept them from"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckProviderDefinition(c.definition).message(), c.want);
  }
}

TEST(DefinitionCheckDeathTest, EngineRefusesAnInconsistentDefinition) {
  // The threadsafe style runs the test binary anew for the death test instead of only forking the
  // running process, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ProviderDefinition p;
  p.settings = {{"endpoint", Attribute::String()}};
  // The constructor itself must end the process, before any call on the engine. The text is a
  // regular expression that may match any part of stderr, so it can stop after "one of required".
  EXPECT_DEATH(Engine engine(p), "invalid provider definition: provider settings: \"endpoint\": one of required");
}

}  // namespace
}  // namespace framework

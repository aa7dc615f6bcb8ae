// Identities through the engine: what read, plan, apply and import answer,
// and which moves between types it accepts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/engine.h"

namespace framework {
namespace {

using ::testing::HasSubstr;

base::Status Ok(ResourceData&, const std::any&) { return base::Status(); }

// Records of a zone: the API knows each by zone and id; `serial` tells two
// records apart that the API gave the same id.
ResourceType Record() {
  ResourceType t;
  t.schema = {
      {"zone", Attribute::String().Required().ForceNew()},
      {"target", Attribute::String().Required()},
      {"serial", Attribute::Int().Computed()},
  };
  // Sets the id and serial that RecordIdentity("7", Value::Int(1)) holds; the plan and apply test
  // compares against them.
  t.create = [](ResourceData& d, const std::any&) {
    d.SetId("7");
    d.SetInt("serial", 1);
    return base::Status();
  };
  // Answers from the id alone, whatever is stored. For "reused" the serial comes back as 2 while
  // the stored identity holds 1, which is how another object under the same id shows.
  t.read = [](ResourceData& d, const std::any&) {
    d.SetString("zone", "example.org");
    d.SetInt("serial", d.Id() == "reused" ? 2 : 1);
    return base::Status();
  };
  t.update = t.delete_ = Ok;
  // zone and id must be given to import by identity; serial may be null there and is left for the
  // read to fill.
  t.identity = Identity::Of({"zone", "id"}).Optional("serial");
  return t;
}

Value Object(std::map<std::string, Value> fields) { return Value::Object(std::move(fields)); }

// A stored state with the zone the read answers, so that only id and serial decide whether it is
// the same object.
Value RecordState(const std::string& id, int64_t serial, const std::string& target = "a") {
  return Object({{"id", Value::String(id)},
                 {"zone", Value::String("example.org")},
                 {"target", Value::String(target)},
                 {"serial", Value::Int(serial)}});
}

Value RecordIdentity(const std::string& id, Value serial) {
  return Object({{"id", Value::String(id)}, {"zone", Value::String("example.org")}, {"serial", std::move(serial)}});
}

// Joins the error summaries, each followed by a newline, and passes over other severities. An
// empty answer therefore means no errors, though there may be warnings.
std::string Errors(const Diagnostics& diags) {
  std::string out;
  for (const auto& d : diags) {
    if (d.severity == Diagnostic::Severity::kError) out += d.summary + "\n";
  }
  return out;
}

TEST(IdentityTest, ReadAnswersTheIdentityAndRefusesAnotherObject) {
  Engine engine(ProviderDefinition{.resources = {{"rec", Record()}}});
  const struct {
    const char* what;
    std::string id;
    Value stored_identity;
    Value want_identity;
    const char* want_error;  // the state stays as stored with it
  } cases[] = {
      {"none stored: the first read gives it", "7", Value(), RecordIdentity("7", Value::Int(1)), nullptr},
      {"the same object", "7", RecordIdentity("7", Value::Int(1)), RecordIdentity("7", Value::Int(1)), nullptr},
      {"a part the import left to the read", "7", RecordIdentity("7", Value()), RecordIdentity("7", Value::Int(1)),
       nullptr},
      {"the API gave the id to another record", "reused", RecordIdentity("reused", Value::Int(1)),
       RecordIdentity("reused", Value::Int(1)), "found another object"},
  };
  // A null part of the stored identity matches whatever the read finds and is filled from it:
  // serial goes from null to 1. A known part must agree: 1 stored against 2 read is an error, and
  // both identity and state are then answered as stored.
  for (const auto& c : cases) {
    const Value stored = RecordState(c.id, 1);
    auto read = engine.ReadResource("rec", stored, "", c.stored_identity);
    EXPECT_EQ(read.identity, c.want_identity) << c.what;
    if (c.want_error) {
      EXPECT_THAT(Errors(read.diagnostics), HasSubstr(c.want_error)) << c.what;
      EXPECT_EQ(read.new_state, stored) << c.what;
    } else {
      EXPECT_EQ(Errors(read.diagnostics), "") << c.what;
    }
  }
}

TEST(IdentityTest, PlanAndApplyGiveTheIdentityOfTheObject) {
  Engine engine(ProviderDefinition{.resources = {{"rec", Record()}}});
  const Value config = Object({{"id", Value()}, {"zone", Value::String("example.org")},
                               {"target", Value::String("a")}, {"serial", Value()}});
  // A new object has no identity before it exists.
  auto create = engine.PlanResourceChange("rec", Value(), config, config, "");
  ASSERT_EQ(Errors(create.diagnostics), "");
  EXPECT_TRUE(create.planned_identity.is_null());
  // Applies exactly what was planned; the create callback then supplies the id and serial of which
  // the identity is made.
  auto created = engine.ApplyResourceChange("rec", Value(), create.planned_state, config, "");
  ASSERT_EQ(Errors(created.diagnostics), "");
  EXPECT_EQ(created.identity, RecordIdentity("7", Value::Int(1)));

  // Changed in place, it keeps its identity, known at plan time.
  const Value changed = Object({{"id", Value()}, {"zone", Value::String("example.org")},
                                {"target", Value::String("b")}, {"serial", Value()}});
  // Only target differs, and it is not ForceNew, so zone, id and serial are the stored ones and
  // the identity is complete before apply.
  auto update = engine.PlanResourceChange("rec", created.new_state, changed, changed, "");
  ASSERT_EQ(Errors(update.diagnostics), "");
  EXPECT_TRUE(update.requires_replace.empty());
  EXPECT_EQ(update.planned_identity, RecordIdentity("7", Value::Int(1)));

  // Replaced, it is a new object again.
  const Value moved = Object({{"id", Value()}, {"zone", Value::String("example.net")},
                              {"target", Value::String("b")}, {"serial", Value()}});
  // zone is ForceNew, so example.net in place of example.org replaces the object. The prior state
  // is still the created one, because the update above was planned but not applied.
  auto replace = engine.PlanResourceChange("rec", created.new_state, moved, moved, "");
  EXPECT_FALSE(replace.requires_replace.empty());
  EXPECT_TRUE(replace.planned_identity.is_null());

  // A null planned state means destroy; what no longer exists has no identity to answer.
  auto destroyed = engine.ApplyResourceChange("rec", created.new_state, Value(), Value(), "");
  EXPECT_TRUE(destroyed.identity.is_null());
}

TEST(IdentityTest, ImportByIdentityFillsFreshData) {
  ResourceType by_name;  // an identity without "id": the id is made from it
  by_name.schema = {{"zone", Attribute::String().Required()}, {"name", Attribute::String().Required()}};
  // These callbacks set nothing, so the id expected below can only come from set_id.
  by_name.create = by_name.read = by_name.delete_ = Ok;
  by_name.identity = Identity::Of({"zone", "name"});
  // Runs once the identity's attributes are in the data, since it reads them from there: zone "z"
  // and name "www" give the id "z/www".
  by_name.identity.set_id = [](ResourceData& d, const std::any&) {
    d.SetId(d.GetString("zone") + "/" + d.GetString("name"));
    return base::Status();
  };
  Engine engine(ProviderDefinition{.resources = {{"rec", Record()}, {"named", by_name}}});

  auto imported = engine.ImportResourceStateByIdentity("rec", RecordIdentity("7", Value()));
  ASSERT_EQ(Errors(imported.diagnostics), "");
  ASSERT_EQ(imported.imported.size(), 1u);
  EXPECT_EQ(imported.imported[0].state.field("id"), Value::String("7"));
  EXPECT_EQ(imported.imported[0].state.field("zone"), Value::String("example.org"));
  // serial stays null: the import answers the identity as it was given, and a later read fills the
  // null part.
  EXPECT_EQ(imported.imported[0].identity, RecordIdentity("7", Value()));

  auto named = engine.ImportResourceStateByIdentity(
      "named", Object({{"zone", Value::String("z")}, {"name", Value::String("www")}}));
  ASSERT_EQ(Errors(named.diagnostics), "");
  EXPECT_EQ(named.imported[0].state.field("id"), Value::String("z/www"));

  // An identity is refused when a part that is not optional is null, and when its id names no
  // object, as "0" does.
  const struct {
    Value identity;
    const char* want_error;
  } refused[] = {
      {Object({{"id", Value::String("7")}, {"zone", Value()}, {"serial", Value()}}),
       "the identity to import lacks \"zone\""},
      {RecordIdentity("0", Value()), "the identity to import names no object"},
  };
  for (const auto& c : refused) {
    auto result = engine.ImportResourceStateByIdentity("rec", c.identity);
    EXPECT_THAT(Errors(result.diagnostics), HasSubstr(c.want_error));
    EXPECT_TRUE(result.imported.empty());
  }

  // A string id keeps working, and answers what it knows of the identity.
  ResourceType passthrough = Record();
  passthrough.import = ImportPassthrough();
  Engine by_id(ProviderDefinition{.resources = {{"rec", passthrough}}});
  auto from_id = by_id.ImportResourceState("rec", "7");
  ASSERT_EQ(Errors(from_id.diagnostics), "");
  // A string id tells nothing of zone and serial, so both are null. A read can fill a null part,
  // as the first test shows for serial.
  EXPECT_EQ(from_id.imported[0].identity,
            Object({{"id", Value::String("7")}, {"zone", Value()}, {"serial", Value()}}));
}

TEST(IdentityTest, MovesOnlyTheDeclaredPairsOfItsOwnAddresses) {
  // The three types are alike, so nothing but the declared pair and the address can decide a case.
  ProviderDefinition p{.resources = {{"old_rec", Record()}, {"rec", Record()}, {"other", Record()}}};
  // A move goes one way: declaring old_rec to rec does not allow rec to old_rec.
  p.moves = {{"old_rec", "rec"}};
  p.addresses = {"registry.terraform.io/zelt/zelt", "registry.opentofu.org/zelt/zelt"};
  Engine engine(p);
  // An address is compared as a whole, so "zeltx" does not pass for "zelt", but the case of the
  // host does not matter. A bare name is accepted if it is the provider's own. An unknown target
  // type is reported as such rather than as an undeclared pair.
  const struct {
    const char* address;
    const char* from;
    const char* to;
    const char* want_error;  // nullptr: accepted
  } cases[] = {
      {"registry.terraform.io/zelt/zelt", "old_rec", "rec", nullptr},
      {"Registry.OpenTofu.org/zelt/zelt", "old_rec", "rec", nullptr},
      {"zelt", "old_rec", "rec", nullptr},  // OpenTofu's form
      {"registry.terraform.io/other/zelt", "old_rec", "rec", "only this provider's own types move here"},
      {"registry.terraform.io/zelt/zeltx", "old_rec", "rec", "only this provider's own types move here"},
      {"other", "old_rec", "rec", "only this provider's own types move here"},
      {"registry.terraform.io/zelt/zelt", "rec", "old_rec", "cannot move rec to old_rec: no type moves to it"},
      {"registry.terraform.io/zelt/zelt", "other", "rec", "cannot move other to rec: only old_rec can move to it"},
      {"registry.terraform.io/zelt/zelt", "old_rec", "nope", "unknown resource type \"nope\""},
  };
  for (const auto& c : cases) {
    const std::string errors = Errors(engine.CheckMove(c.address, c.from, c.to));
    if (c.want_error) {
      EXPECT_THAT(errors, HasSubstr(c.want_error)) << c.address << " " << c.from << " " << c.to;
    } else {
      EXPECT_EQ(errors, "") << c.address << " " << c.from << " " << c.to;
    }
  }
}

}  // namespace
}  // namespace framework

// Planning and validation as the engine does them for the host.
#include <gtest/gtest.h>

#include "framework/engine.h"
#include "framework/testing/fixture.h"
#include "framework/testing/scoped_env.h"

namespace framework {
namespace {

using nlohmann::json;

base::Status NoOp(ResourceData&, const std::any&) { return base::Status(); }

// Gives planning one attribute for each rule under test: forced replacement, a validator, a plain
// default, environment defaults with and without a fallback, and computed values with and without
// Optional.
ResourceType PlannedType(bool with_update = true) {
  ResourceType t;
  t.schema = {
      {"zone", Attribute::String().Required().ForceNew()},
      {"target", Attribute::String().Required().Validate([](const Value& v, const std::string& key) {
         // The engine passes in the attribute's key, which the message repeats, so a failure on
         // target reads "target is bad".
         return v.as_string() == "bad" ? base::Status::Error(key + " is bad") : base::Status();
       })},
      {"ttl", Attribute::Int().Optional().Default(Value::Int(3600))},
      {"label", Attribute::String().Optional().EnvDefault("H2_TEST_LABEL", Value::String("fallback"))},
      {"project", Attribute::String().Required().EnvDefault("H2_TEST_PROJECT")},
      {"note", Attribute::String().Optional()},
      {"regions", Attribute::SetOf(AttributeKind::kString).Optional().Computed().ForceNew()},
      {"status", Attribute::String().Computed()},
  };
  t.create = [](ResourceData& d, const std::any&) {
    d.SetId("1");
    return base::Status();
  };
  t.read = NoOp;
  t.delete_ = NoOp;
  // Left empty otherwise, which tells the engine that the type cannot change in place.
  if (with_update) t.update = NoOp;
  return t;
}

// The state that kConfig leads to once its defaults are filled in, such as ttl 3600 and label
// fallback. Planning kConfig against it must therefore show no change; edit the two together.
const json kPrior = {{"id", "1"},        {"zone", "a.com"},  {"target", "t"},
                     {"ttl", 3600},      {"label", "fallback"}, {"project", "p"},
                     {"note", ""},       {"regions", {"r1"}},   {"status", "ok"}};
// Sets just the three required attributes, leaving the others to defaults or the provider.
const json kConfig = {{"zone", "a.com"}, {"target", "t"}, {"project", "p"}};

// Works on a copy, so the shared constants stay as they are. A null in changes is stored as a null
// member rather than removing the key, which is how the tests express an attribute left unset.
json With(json base, const json& changes) {
  for (const auto& [k, v] : changes.items()) base[k] = v;
  return base;
}

TEST(PlanTest, CreateAppliesDefaultsAndLeavesComputedValuesUnknown) {
  const struct {
    std::optional<std::string> label_env;
    std::optional<std::string> project_env;
    json config;
    json want_label;
    json want_project;
  } cases[] = {
      {std::nullopt, std::nullopt, kConfig, "fallback", "p"},
      {"", std::nullopt, kConfig, "fallback", "p"},  // empty counts as unset
      {"from-env", "env-project", With(kConfig, {{"project", nullptr}}), "from-env", "env-project"},
      {"from-env", "env-project", With(kConfig, {{"label", "mine"}}), "mine", "p"},  // configuration wins
  };
  for (const auto& c : cases) {
    // Declared before the fixture and alive until the iteration ends, so the plan below sees these
    // values.
    ScopedEnv label("H2_TEST_LABEL", c.label_env);
    ScopedEnv project("H2_TEST_PROJECT", c.project_env);
    Fixture f(PlannedType());
    // No state was set on the fixture, so this plans a create.
    const FixtureResult r = f.Plan(c.config);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.planned["ttl"], 3600);
    EXPECT_EQ(r.planned["label"], c.want_label) << c.config;
    EXPECT_EQ(r.planned["project"], c.want_project) << c.config;
    EXPECT_EQ(r.planned["status"], kUnknownJson);
    EXPECT_EQ(r.planned["regions"], kUnknownJson);  // optional+computed left out on create
    EXPECT_EQ(r.planned["id"], kUnknownJson);
    // Optional with neither a default nor Computed: nothing will supply a value later, so the plan
    // holds null and not unknown.
    EXPECT_TRUE(r.planned["note"].is_null());
  }
}

TEST(PlanTest, RequiredIsCheckedAfterDefaults) {
  for (const std::optional<std::string>& env : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv project("H2_TEST_PROJECT", env);
    Fixture f(PlannedType());
    const FixtureResult r = f.Plan(With(kConfig, {{"project", nullptr}}));
    // An assertion that stops the test, because the next line indexes the diagnostics and needs at
    // least one.
    ASSERT_EQ(r.error(), "\"project\": required field is not set");
    EXPECT_EQ(r.diagnostics[0].path, (AttributePath{PathStep::Attribute("project")}));
  }
}

TEST(PlanTest, UpdatePlans) {
  // The prior state holds the label's fallback, so a value from the surrounding environment would
  // show up as a change in these cases.
  ScopedEnv label("H2_TEST_LABEL", std::nullopt);
  // An in-place change keeps what the provider computed, while a replacement makes it unknown
  // again because a new object will be created. So target "u" leaves status at "ok", and zone
  // "b.com" turns status, regions and id unknown. An unknown zone counts as a change and replaces
  // too.
  const struct {
    const char* what;
    json config;
    std::vector<std::string> replace;
    json want;  // planned members checked
  } cases[] = {
      {"nothing changed", kConfig, {}, kPrior},
      {"in-place change keeps computed values", With(kConfig, {{"target", "u"}}), {},
       {{"target", "u"}, {"status", "ok"}, {"id", "1"}, {"regions", {"r1"}}}},
      {"forces replacement", With(kConfig, {{"zone", "b.com"}}), {"zone"},
       {{"zone", "b.com"}, {"status", kUnknownJson}, {"regions", kUnknownJson}, {"id", kUnknownJson}}},
      {"optional+computed given anew", With(kConfig, {{"regions", {"r2"}}}), {"regions"}, {{"regions", {"r2"}}}},
      {"optional+computed given as before", With(kConfig, {{"regions", {"r1"}}}), {}, kPrior},
      {"unset optional equals stored zero value", With(kConfig, {{"note", nullptr}}), {}, {{"note", ""}}},
      {"unknown value of an in-place attribute", With(kConfig, {{"target", kUnknownJson}}), {},
       {{"target", kUnknownJson}, {"status", "ok"}}},
      {"unknown value of a forces-replacement attribute", With(kConfig, {{"zone", kUnknownJson}}), {"zone"},
       {{"zone", kUnknownJson}, {"id", kUnknownJson}}},
  };
  for (const auto& c : cases) {
    Fixture f(PlannedType());
    // With a prior state in place, the plan is an update and not a create.
    f.SetState(kPrior);
    const FixtureResult r = f.Plan(c.config);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    std::vector<std::string> replaced;
    // Takes the first step of each path, which is enough because the attributes that force
    // replacement here are all at the top level.
    for (const auto& path : r.requires_replace) replaced.push_back(path.at(0).name);
    EXPECT_EQ(replaced, c.replace) << c.what;
    // Compares only the members a case lists; the rest of the plan is left unchecked.
    for (const auto& [k, v] : c.want.items()) EXPECT_EQ(r.planned[k], v) << c.what << ": " << k;
  }
}

TEST(PlanTest, WithoutUpdateEveryChangeReplaces) {
  ScopedEnv label("H2_TEST_LABEL", std::nullopt);
  Fixture f(PlannedType(/*with_update=*/false));
  f.SetState(kPrior);
  // Neither target nor ttl is declared ForceNew, so both are listed for replacement only because
  // the type has no update.
  const FixtureResult r = f.Plan(With(kConfig, {{"target", "u"}, {"ttl", 60}}));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r.requires_replace.size(), 2u);
  EXPECT_EQ(r.requires_replace[0][0].name, "target");
  EXPECT_EQ(r.requires_replace[1][0].name, "ttl");
  // Having no update matters only for a change: the unchanged configuration still asks for no
  // replacement.
  EXPECT_TRUE(f.Plan(kConfig).requires_replace.empty());
}

TEST(PlanTest, PrivateDataPassesThroughAndDestroyPlansNothing) {
  Engine engine(ProviderDefinition{.resources = {{"t", PlannedType()}}});
  // A prior state followed by two null values describes a destroy. The plan is null as well, and
  // the private data must come back untouched.
  const Engine::PlanResult destroy = engine.PlanResourceChange("t", Value::Object({{"id", Value::String("1")}}),
                                                               Value(), Value(), "secret-private");
  EXPECT_TRUE(destroy.planned_state.is_null());
  EXPECT_EQ(destroy.planned_private, "secret-private");
  EXPECT_EQ(engine.ReadResource("t", Value::Object({{"id", Value::String("1")}}), "p2").private_data, "p2");
}

// A set of blocks whose block holds defaults, one of them in a block of
// its own: the defaults are part of each element's hash, so the plan must
// fill them before the set is ordered or every plan shows a change.
TEST(PlanTest, SetOfBlocksWithNestedDefaultsPlansNoChangeOnceApplied) {
  ResourceType t;
  t.schema = {
      {"name", Attribute::String().Required()},
      {"listener", Attribute::SetOfBlocks({
                                {"port", Attribute::Int().Required()},
                                {"proto", Attribute::String().Optional().Default(Value::String("tcp"))},
                                {"probe", Attribute::ListOfBlocks({{"interval", Attribute::Int().Optional().Default(
                                                                                     Value::Int(30))}})
                                              .Optional()},
                            })
                       .Optional()},
  };
  // The callbacks capture this by reference, so it is declared ahead of the fixture that runs
  // them.
  Value stored;  // what the API holds, as the read answers it
  t.create = [&stored](ResourceData& d, const std::any&) {
    d.SetId("1");
    // Keeps the set as the engine hands it over, defaults filled in, so the next read returns the
    // same elements.
    stored = d.Get("listener");
    return base::Status();
  };
  t.update = [&stored](ResourceData& d, const std::any&) {
    stored = d.Get("listener");
    return base::Status();
  };
  t.read = [&stored](ResourceData& d, const std::any&) {
    d.Set("listener", stored);
    return base::Status();
  };
  t.delete_ = NoOp;
  // One element leaves out proto and gives an empty probe block, so it needs defaults at both
  // levels; the other sets proto itself and has no probe.
  const json config = {{"name", "n"},
                       {"listener", {{{"port", 443}, {"probe", {json::object()}}}, {{"port", 80}, {"proto", "udp"}}}}};
  Fixture f(t);
  const FixtureResult created = f.Create(config);
  ASSERT_TRUE(created.ok()) << created.error();
  ASSERT_TRUE(f.Refresh().ok());
  // The element for port 443 once completed: proto from the default of the outer block, interval
  // 30 from that of the inner one.
  const json want = {{"port", 443}, {"proto", "tcp"}, {"probe", {{{"interval", 30}}}}};
  ASSERT_EQ(f.state()["listener"].size(), 2u);
  // The position in a set follows from the hash and not from the configuration, so either place is
  // accepted.
  EXPECT_TRUE(f.state()["listener"][0] == want || f.state()["listener"][1] == want) << f.state();

  // The point of the test: planning the same configuration after create and refresh must reproduce
  // the state exactly, with no replacement.
  FixtureResult again = f.Plan(config);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.planned, f.state());
  EXPECT_TRUE(again.requires_replace.empty());

  // Drops the port 80 element and sets the interval itself, so an explicit 60 has to win over the
  // nested default of 30 while proto still gets its default.
  const json changed = {{"name", "n"}, {"listener", {{{"port", 443}, {"probe", {{{"interval", 60}}}}}}}};
  ASSERT_TRUE(f.Update(changed).ok());
  ASSERT_TRUE(f.Refresh().ok());
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(f.state()["listener"], (json{{{"port", 443}, {"proto", "tcp"}, {"probe", {{{"interval", 60}}}}}}));
  EXPECT_EQ(f.Plan(changed).planned, f.state());
}

// Extends PlannedType with what only validation looks at: deprecations of the type and of an
// attribute, an integer from the environment, and a block list with a size limit and checks of its
// own.
ResourceType ValidatedType() {
  ResourceType t = PlannedType();
  // Produces a warning whenever the type is validated, which is why the table below expects it
  // even for a valid configuration.
  t.deprecation_message = "Use t2 instead";
  t.schema.emplace("old", Attribute::String().Optional().Deprecated("use note"));
  t.schema.emplace("count", Attribute::Int().Optional().EnvDefault("H2_TEST_COUNT"));
  t.schema.emplace("probe", Attribute::ListOfBlocks({
                                {"interval", Attribute::Int().Optional().Default(Value::Int(30)).Validate(
                                                 [](const Value& v, const std::string&) {
                                                   // The smallest accepted interval is 30, which is
                                                   // also the default; 10 and 5 in the tests below are
                                                   // refused.
                                                   return v.as_int() < 30 ? base::Status::Error("too short")
                                                                          : base::Status();
                                                 })},
                                {"type", Attribute::String().Required()},
                            })
                                .Optional()
                                .MaxItems(2));
  return t;
}

TEST(ValidateTest, ValidatorsDeprecationsAndStructure) {
  ScopedEnv project("H2_TEST_PROJECT", std::nullopt);
  // Errors and warnings are compared as whole lists, order included. One block can give several
  // errors: a probe with interval 10 and no type reports both "too short" and the missing
  // probe.0.type.
  const struct {
    const char* what;
    json config;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  } cases[] = {
      {"valid", kConfig, {}, {"Use t2 instead"}},
      {"validator error", With(kConfig, {{"target", "bad"}}), {"target is bad"}, {"Use t2 instead"}},
      {"unknown value skips the validator", With(kConfig, {{"target", kUnknownJson}}), {}, {"Use t2 instead"}},
      {"deprecated attribute set", With(kConfig, {{"old", "x"}}), {},
       {"Use t2 instead", "\"old\": [DEPRECATED] use note"}},
      {"computed-only attribute set", With(kConfig, {{"status", "x"}}), {"\"status\": this field cannot be set"},
       {"Use t2 instead"}},
      {"nested validator and required", With(kConfig, {{"probe", {{{"interval", 10}}}}}),
       {"too short", "\"probe.0.type\": required field is not set"}, {"Use t2 instead"}},
      {"too many blocks", With(kConfig, {{"probe", {{{"type", "a"}}, {{"type", "b"}}, {{"type", "c"}}}}}),
       {"probe: attribute supports 2 item maximum, config has 3 declared"}, {"Use t2 instead"}},
  };
  for (const auto& c : cases) {
    Fixture f(ValidatedType());
    const FixtureResult r = f.Validate(c.config);
    std::vector<std::string> errors;
    for (const auto& d : r.diagnostics) {
      // The diagnostics hold warnings as well, so the errors have to be picked out.
      if (d.severity == Diagnostic::Severity::kError) errors.push_back(d.summary);
    }
    EXPECT_EQ(errors, c.errors) << c.what;
    EXPECT_EQ(r.warnings(), c.warnings) << c.what;
  }
}

TEST(ValidateTest, DiagnosticsCarryThePathOfTheAttribute) {
  Fixture f(ValidatedType());
  // The first block is valid and the second has the short interval, so the index in the path must
  // be 1, counted from zero.
  const FixtureResult r = f.Validate(With(kConfig, {{"probe", {{{"type", "a"}}, {{"interval", 5}, {"type", "b"}}}}}));
  ASSERT_EQ(r.error(), "too short");
  // The deprecation warning of the type is among the diagnostics too; the validator's error is
  // expected last.
  EXPECT_EQ(r.diagnostics.back().path,
            (AttributePath{PathStep::Attribute("probe"), PathStep::Index(1), PathStep::Attribute("interval")}));
}

// A rule over several attributes: tied to the attribute it names, run once
// each attribute passed its own checks, and waiting while what it reads is
// unknown.
TEST(ValidateTest, ConfigChecksTieAttributesTogether) {
  ResourceType t = PlannedType();
  // Lists the attributes the rule reads, then the one its error is attached to, then the rule
  // itself. The first list decides which unknown values hold the rule back.
  t.config_checks = {{{"zone", "target"}, "target", [](const ResourceData& config) {
                        // Passes unless zone is v4.com and target is something other than 1.2.3.4.
                        if (config.GetString("zone") != "v4.com" || config.GetString("target") == "1.2.3.4") {
                          return base::Status();
                        }
                        return base::Status::Error("a v4.com target is 1.2.3.4");
                      }}};
  Fixture f(t);
  // An unknown zone holds the rule back because the rule reads it; an unknown note does not, so
  // the error still appears. With target "bad" only the attribute's own error is expected.
  const struct {
    json config;
    std::string error;
  } cases[] = {
      {With(kConfig, {{"zone", "v4.com"}}), "a v4.com target is 1.2.3.4"},
      {With(kConfig, {{"zone", "v4.com"}, {"target", "1.2.3.4"}}), ""},
      {kConfig, ""},
      {With(kConfig, {{"zone", "v4.com"}, {"target", "bad"}}), "target is bad"},  // its own check first
      {With(kConfig, {{"zone", kUnknownJson}}), ""},
      {With(kConfig, {{"zone", "v4.com"}, {"note", kUnknownJson}}), "a v4.com target is 1.2.3.4"},
  };
  for (const auto& c : cases) {
    const FixtureResult r = f.Validate(c.config);
    EXPECT_EQ(r.error(), c.error) << c.config.dump();
    if (!c.error.empty()) {
      // PlannedType has no deprecation message, so the single error is the only diagnostic. For
      // target "bad" this also shows that the rule did not add a second one.
      ASSERT_EQ(r.diagnostics.size(), 1u);
      EXPECT_EQ(r.diagnostics[0].path, AttributePath{PathStep::Attribute("target")});
    }
  }
}

TEST(ValidateTest, EnvironmentValuesAreParsedByKind) {
  ScopedEnv count("H2_TEST_COUNT", "twelve");
  Fixture f(ValidatedType());
  EXPECT_EQ(f.Validate(kConfig).error(), "count: cannot parse \"twelve\" from H2_TEST_COUNT as an integer");
  // Overrides the same variable after the fixture was built, so the plan below passes only if the
  // environment is read at the call and not on construction.
  ScopedEnv good("H2_TEST_COUNT", "12");
  const FixtureResult r = f.Plan(kConfig);
  ASSERT_TRUE(r.ok()) << r.error();
  // The text from the environment is planned as a number, according to the kind of the attribute.
  EXPECT_EQ(r.planned["count"], 12);
}

// Int attributes are 32-bit: a larger number from the host or the
// environment is refused rather than truncated on its way to the API.
TEST(ValidateTest, IntsBeyondThirtyTwoBitsAreRefused) {
  ScopedEnv project("H2_TEST_PROJECT", std::nullopt);
  // Calls the engine directly with typed values, so a full 64-bit integer reaches its range check.
  Engine engine(ProviderDefinition{.resources = {{"t", ValidatedType()}}});
  auto config = [](int64_t ttl) {
    return Value::Object({{"zone", Value::String("a.com")},
                          {"target", Value::String("t")},
                          {"project", Value::String("p")},
                          {"ttl", Value::Int(ttl)}});
  };
  // The first case holds both ends of the range and passes. The others lie outside: 4294967396 is
  // 2^32 + 100 and would turn into 100 if cut to 32 bits, while -2147483649 and 2147483648 are
  // each one step too far.
  const struct {
    int64_t ttl;
    std::string count_env;
    std::string want;
  } cases[] = {
      {2147483647, "-2147483648", ""},
      {4294967396, "1", "ttl: 4294967396 is out of the range of a 32-bit integer"},
      {-2147483649, "1", "ttl: -2147483649 is out of the range of a 32-bit integer"},
      {1, "2147483648", "count: 2147483648 is out of the range of a 32-bit integer"},
  };
  for (const auto& c : cases) {
    ScopedEnv count("H2_TEST_COUNT", c.count_env);
    std::string errors;
    for (const auto& d : engine.ValidateResourceConfig("t", config(c.ttl))) {
      // ValidatedType also yields its deprecation warning, which must not end up in the compared
      // text.
      if (d.severity == Diagnostic::Severity::kError) errors += d.summary;
    }
    EXPECT_EQ(errors, c.want) << c.ttl;
  }
}

TEST(ProviderConfigTest, PrepareAppliesEnvironmentDefaultsThenChecksRequired) {
  ProviderDefinition p;
  p.settings = {
      {"endpoint", Attribute::String().Required().EnvDefault("H2_TEST_ENDPOINT")},
      {"key", Attribute::String().Optional().EnvDefault("H2_TEST_KEY", Value::String(""))},
  };
  // Written by the configure callback below, to show which settings reached it after the defaults
  // were applied.
  std::string seen;
  p.configure = [&seen](ResourceData& settings) -> base::Result<std::any> {
    // Writes at least the slash whenever it runs, so seen also tells whether the callback was
    // reached.
    seen = settings.GetString("endpoint") + "/" + settings.GetString("key");
    if (settings.GetString("endpoint") == "bad") return base::Status::Error("bad endpoint\n");
    // Wrapped as std::string on purpose: a bare literal would be stored as a const char*, and the
    // any_cast to std::string at the end would throw.
    return std::any(std::string("meta"));
  };
  {
    ScopedEnv endpoint("H2_TEST_ENDPOINT", std::nullopt);
    Fixture f(p);
    // The required check comes before configure, so a missing endpoint gives this error and the
    // callback is not run.
    EXPECT_EQ(f.Configure(json::object()).error(), "\"endpoint\": required field is not set");
    EXPECT_EQ(seen, "");
  }
  ScopedEnv endpoint("H2_TEST_ENDPOINT", "eu");
  ScopedEnv key("H2_TEST_KEY", std::nullopt);
  Fixture f(p);
  const FixtureResult r = f.Configure(json::object());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.state["endpoint"], "eu");
  EXPECT_EQ(r.state["key"], "");
  EXPECT_EQ(seen, "eu/");
  // What configure returned is kept by the engine as its meta value.
  EXPECT_EQ(std::any_cast<std::string>(f.engine().meta()), "meta");
  // The provider's message comes through unchanged, trailing newline included.
  EXPECT_EQ(f.Configure({{"endpoint", "bad"}}).error(), "bad endpoint\n");
}

}  // namespace
}  // namespace framework

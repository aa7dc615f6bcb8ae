// The `timeouts` block: duration texts, which limit each callback's waits
// run under, and what the engine plans and records for the block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "framework/state_waiter.h"
#include "framework/testing/fixture.h"
#include "framework/timeouts.h"

namespace framework {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Checks both directions: text to duration, then duration to text. Units combine and take
// fractions, so "1h30m" and "1.5h" both give 90min. The refused rows cover an empty text, a bare
// number, a sign, an inner space, a wrong-case or unknown unit, zero, and a huge hour count.
TEST(TimeoutsTest, DurationTexts) {
  const struct {
    const char* text;
    base::Clock::Duration want;  // zero: refused
  } cases[] = {
      {"45s", 45s}, {"10m", 10min}, {"1h30m", 90min}, {"1.5h", 90min}, {"2h0m0s", 2h},
      {"500ms", 500ms}, {"1m30.5s", 90500ms},
      {"", 0s}, {"10", 0s}, {"soon", 0s}, {"-5m", 0s}, {"0s", 0s}, {"1..5s", 0s}, {"5 m", 0s},
      {"10M", 0s}, {"1d", 0s}, {"99999999999h", 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const base::Result<base::Clock::Duration> parsed = ParseDuration(c.text);
    // Zero can stand for refusal because "0s" is itself refused, so no accepted row ever needs it.
    if (c.want == 0s) {
      EXPECT_FALSE(parsed.ok());
    } else {
      ASSERT_TRUE(parsed.ok()) << parsed.status().message();
      EXPECT_EQ(*parsed, c.want);
    }
  }
  EXPECT_EQ(ParseDuration("soon").status().message(),
            R"("soon" is not a duration such as "45s", "10m" or "1h30m")");
  // The short form drops units that are zero: 2h prints as "2h", not "2h0m0s". 3661s is 3600 + 60
  // + 1 and prints as "1h1m1s".
  for (const auto& [d, text] : std::map<base::Clock::Duration, std::string>{
           {45s, "45s"}, {10min, "10m"}, {90min, "1h30m"}, {2h, "2h"}, {3661s, "1h1m1s"}, {1500ms, "1.5s"}}) {
    EXPECT_EQ(ShortDurationText(d), text);
  }
}

// Every callback notes the limit it would wait under.
struct Seen {
  std::map<std::string, WaitLimit> limits;  // by callback
  int updates = 0;
};

// The callbacks record their limit and return at once instead of waiting. They keep the raw
// pointer, so the Seen must outlive the Fixture; the tests declare it first for that reason.
ResourceType Waiting(Seen* seen, bool with_update = true) {
  ResourceType t;
  t.schema = {
      {"name", Attribute::String().Required()},
      {"size", Attribute::Int().Optional().ForceNew()},
  };
  // These are the fallbacks when a configuration names no timeout for the operation. Read gets
  // none.
  t.timeouts = {.create = 10min, .update = 2min, .delete_ = 5min};
  t.create = [seen](ResourceData& d, const std::any&) {
    seen->limits["create"] = d.WaitLimitFor(Operation::kCreate);
    d.SetId("42");
    return base::Status();
  };
  // Touches nothing, so whatever survives a refresh was carried over by the engine.
  t.read = [](ResourceData&, const std::any&) { return base::Status(); };
  if (with_update) {
    t.update = [seen](ResourceData& d, const std::any&) {
      ++seen->updates;
      seen->limits["update"] = d.WaitLimitFor(Operation::kUpdate);
      return base::Status();
    };
  }
  t.delete_ = [seen](ResourceData& d, const std::any&) {
    seen->limits["delete"] = d.WaitLimitFor(Operation::kDelete);
    return base::Status();
  };
  return t;
}

TEST(TimeoutsTest, EachOperationWaitsUnderItsConfiguredTimeoutOrTheDefault) {
  const struct {
    const char* what;
    json timeouts;
    // In the second row update is not configured, so it keeps the default 2min while create
    // becomes 30s and delete 1h.
    base::Clock::Duration create, update, del;
  } cases[] = {
      {"no block", nullptr, 10min, 2min, 5min},
      {"some set", {{"create", "30s"}, {"delete", "1h"}}, 30s, 2min, 1h},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    Fixture f(Waiting(&seen), {}, "zelt_thing");
    json config = {{"name", "a"}};
    // Without a block the key is left out altogether, not sent as null.
    if (!c.timeouts.is_null()) config["timeouts"] = c.timeouts;
    ASSERT_TRUE(f.Create(config).ok());
    // The name must change for the update callback to run, as a change of timeouts alone calls
    // nothing. "name" is not ForceNew, so the object is not replaced.
    config["name"] = "b";
    ASSERT_TRUE(f.Update(config).ok());
    // Destroy is given no configuration, so the 1h for delete has to come from what was recorded
    // earlier.
    ASSERT_TRUE(f.Destroy().ok());
    EXPECT_EQ(seen.limits["create"].timeout, c.create);
    EXPECT_EQ(seen.limits["update"].timeout, c.update);
    EXPECT_EQ(seen.limits["delete"].timeout, c.del);
    EXPECT_EQ(seen.limits["create"].setting, "timeouts.create of zelt_thing");
    EXPECT_EQ(seen.limits["delete"].setting, "timeouts.delete of zelt_thing");
  }
}

TEST(TimeoutsTest, ABadDurationFailsAtItsAttribute) {
  Seen seen;
  Fixture f(Waiting(&seen));
  FixtureResult validated = f.Validate({{"name", "a"}, {"timeouts", {{"create", "ten minutes"}}}});
  ASSERT_EQ(validated.diagnostics.size(), 1u);
  EXPECT_EQ(validated.diagnostics[0].summary,
            R"(timeouts.create: "ten minutes" is not a duration such as "45s", "10m" or "1h30m")");
  EXPECT_EQ(validated.diagnostics[0].path,
            (AttributePath{PathStep::Attribute("timeouts"), PathStep::Attribute("create")}));
  // Known only at plan time, it fails the plan the same way.
  const Value config = Value::Object({{"name", Value::String("a")},
                                      {"timeouts", Value::Object({{"create", Value::String("0s")}})}});
  // Goes straight to the engine with no Validate before it, so the plan itself has to catch the
  // "0s".
  const Engine::PlanResult plan = f.engine().PlanResourceChange("test_resource", Value(), config, config, "");
  ASSERT_EQ(plan.diagnostics.size(), 1u);
  // Zero has its own message, apart from the one for text that cannot be read as a duration.
  EXPECT_THAT(plan.diagnostics[0].summary, HasSubstr("timeouts.create: \"0s\" is not a positive duration"));
  // Unknown at validation, it waits for the plan.
  EXPECT_TRUE(f.Validate({{"name", "a"}, {"timeouts", {{"create", kUnknownJson}}}}).ok());
}

// Timeouts change no object: a plan changing only them updates in place,
// calls nothing, and records them; a refresh keeps them.
TEST(TimeoutsTest, ChangingOnlyTimeoutsCallsNothing) {
  // A type without an update callback must still take the change in place and not be replaced.
  for (bool with_update : {true, false}) {
    SCOPED_TRACE(with_update ? "with update" : "without update");
    Seen seen;
    Fixture f(Waiting(&seen, with_update));
    ASSERT_TRUE(f.Create({{"name", "a"}, {"size", 1}}).ok());
    // "size" stays at 1 because it is ForceNew: another value would replace the object and hide
    // what is tested.
    const json longer = {{"name", "a"}, {"size", 1}, {"timeouts", {{"delete", "1h"}}}};
    FixtureResult updated = f.Update(longer);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_FALSE(updated.replaced);
    EXPECT_EQ(seen.updates, 0);
    EXPECT_EQ(f.state()["timeouts"]["delete"], "1h");
    ASSERT_TRUE(f.Refresh().ok());
    EXPECT_EQ(f.state()["timeouts"]["delete"], "1h");
    // Planning the same configuration again must give the stored state, timeouts included, or each
    // run would show a change.
    EXPECT_EQ(f.Plan(longer).planned, f.state());
    ASSERT_TRUE(f.Destroy().ok());
    EXPECT_EQ(seen.limits["delete"].timeout, 1h);
  }
}

// A wait that runs out names the setting to raise; it ran on the fixture's
// virtual clock for exactly the configured time.
TEST(TimeoutsTest, AWaitThatRunsOutNamesTheSettingToRaise) {
  ResourceType t;
  t.schema = {{"name", Attribute::String().Required()}};
  t.timeouts = {.create = 10min};
  t.create = [](ResourceData& d, const std::any&) {
    // The id is set before the wait, so the failed create still leaves an object in the state, as
    // checked below.
    d.SetId("42");
    const WaitLimit limit = d.WaitLimitFor(Operation::kCreate);
    StateWait wait;
    wait.pending = {"BUILDING"};
    wait.target = {"ACTIVE"};
    wait.timeout = limit.timeout;
    // Never leaves the pending state, so only the timeout can end the wait.
    wait.refresh = [] { return RefreshResult::Found(1, "BUILDING"); };
    return WithRaiseAdvice(WaitForState(wait).status(), limit);
  };
  t.read = [](ResourceData& d, const std::any&) {
    // The result is dropped and the callback returns success, yet the refresh below must fail:
    // asking for an undeclared limit is enough.
    d.WaitLimitFor(Operation::kRead);  // not declared: a provider bug
    return base::Status();
  };
  t.delete_ = [](ResourceData&, const std::any&) { return base::Status(); };
  Fixture f(t, {}, "zelt_thing");
  FixtureResult created = f.Create({{"name", "a"}, {"timeouts", {{"create", "30s"}}}});
  EXPECT_EQ(created.error(),
            "timeout while waiting for state to become 'ACTIVE' (last state: 'BUILDING', timeout: 30s): raise "
            "timeouts.create of zelt_thing to wait longer");
  EXPECT_EQ(f.clock().Elapsed(), 30s);
  EXPECT_EQ(f.state()["id"], "42");
  EXPECT_THAT(f.Refresh().error(), HasSubstr("waiting under timeout \"read\", which the type does not declare"));
}

}  // namespace
}  // namespace framework

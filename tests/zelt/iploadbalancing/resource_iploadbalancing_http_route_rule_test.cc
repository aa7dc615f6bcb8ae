// zelt_iploadbalancing_http_route_rule against zelt-sim, driven like the host drives it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/testing/fixture.h"
#include "iploadbalancing_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;


// Drives a rule through create, update, replacement, refresh and destroy, and checks the calls
// sent, the objects the simulator holds and the state the fixture keeps. The tests share the
// static route_, which ResetWithRoute sets and from which Config and Rules build configurations
// and paths, so a reset has to come before either is used to reach the API. Table rows reset the
// service and take a new fixture each, so neither objects nor faults are meant to carry over from
// one row to the next.
class HttpRouteRuleTest : public testing::LbSimTest {
 protected:
  // Service lb-1 with one route, route_, and no rule yet.
  static void ResetWithRoute() {
    // The route is made on the fresh service, so the reset has to come first; the id kept in
    // route_ is then the one that exists.
    ResetService();
    route_ = MadeId("/http/route", {{"action", {{"type", "reject"}}}}, "routeId");
  }
  // Members of others win over the defaults, so a caller can also change a required one, as
  // {"match", "exists"} does. The route id is the value route_ has at the time of the call.
  static Json Config(const Json& others = Json::object()) {
    Json config = {{"service_name", "lb-1"}, {"route_id", route_}, {"field", "host"},
                   {"match", "is"}};
    config.update(others);
    return config;
  }
  // Holds just the optional attributes; Config adds the required ones. Update rows start from a
  // rule with all of these set, so leaving one out of the new configuration means clearing it.
  static Json Everything() {
    return {{"display_name", "api"}, {"negate", true}, {"pattern", "api.example.net"},
            {"sub_field", "x"}};
  }
  // Built from the current route_ on each call, so it keeps naming the first route when a test
  // makes a second one by hand.
  static std::string Rules() { return "/ipLoadbalancing/lb-1/http/route/" + route_ + "/rule"; }

  // Static, so that the static helpers and the captureless lambdas in the tables can use it.
  static inline std::string route_;
};

// A create reads back the rule it made, only to see that it exists.
TEST_F(HttpRouteRuleTest, CreateSendsWhatIsSetAndOnlyChecksTheRuleExists) {
  ResetWithRoute();  // the route has the same id after every reset
  // Rules() and the configurations in the rows are evaluated before the call itself, which is why
  // a reset has to run above as well as being passed in at the end.
  ExpectCreateBodies(testing::kRuleType, Rules(), /*reads_back=*/true, {
      {"what is required", Config({{"match", "exists"}}), R"({"field":"host","match":"exists"})"},
      {"negate false is left out", Config({{"match", "in"}, {"negate", false}}),
       R"({"field":"host","match":"in"})"},
      {"everything", Config(Everything()),
       R"({"displayName":"api","field":"host","match":"is","negate":true,"pattern":"api.example.net","subField":"x"})"},
  }, ResetWithRoute);
}

TEST_F(HttpRouteRuleTest, UpdatesSendWhatTheUserCleared) {
  struct Case {
    std::string name;
    Json set;  // beyond service_name, route_id, field and match
    std::string body;
    Json stored;  // members of the rule the API holds afterwards
  };
  // An update must send what a create leaves out: a removed text goes as null and a negation
  // turned off as an explicit false. The create test above wants no negate member at all for the
  // same false.
  const std::vector<Case> cases = {
      {"negation turned off", {{"display_name", "api"}, {"negate", false},
                               {"pattern", "api.example.net"}, {"sub_field", "x"}},
       R"({"displayName":"api","field":"host","match":"is","negate":false,"pattern":"api.example.net","subField":"x"})",
       {{"negate", false}}},
      {"texts removed", {{"negate", true}},
       R"({"displayName":null,"field":"host","match":"is","negate":true,"pattern":null,"subField":null})",
       {{"displayName", nullptr}, {"pattern", nullptr}, {"subField", nullptr}}},
      {"another match",
       {{"display_name", "api"}, {"match", "startswith"}, {"negate", true}, {"pattern", "api."},
        {"sub_field", "x"}},
       R"({"displayName":"api","field":"host","match":"startswith","negate":true,"pattern":"api.","subField":"x"})",
       {{"match", "startswith"}, {"pattern", "api."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWithRoute();
    auto f = NewFixture(testing::kRuleType);
    auto created = f->Create(Config(Everything()));
    ASSERT_TRUE(created.ok()) << created.error();
    const std::string id = created.state["id"];
    // Marks where the update's calls begin, so that those of the preparation and the create are
    // not compared.
    const size_t before = Calls().size();

    const Json config = Config(c.set);
    auto updated = f->Update(config);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_FALSE(updated.replaced);
    const std::vector<std::string> calls = Calls();
    // The update must cause exactly these two calls in this order: a PUT with the whole body, then
    // a read of the same rule. An extra call fails the test too.
    EXPECT_THAT(std::vector<std::string>(calls.begin() + before, calls.end()),
                ElementsAre("PUT " + Rules() + "/" + id + " " + c.body,
                            "GET " + Rules() + "/" + id));
    const Json rule = SimObject("/http/route/" + route_ + "/rule/" + id);
    for (const auto& [key, value] : c.stored.items()) EXPECT_EQ(rule[key], value) << key;
    // Takes the API's values into the state first, so the empty plan shows that the nulls held for
    // cleared texts agree with a configuration that omits them.
    ASSERT_TRUE(f->Refresh().ok());
    EXPECT_TRUE(PlansNothing(*f, config));
  }
}

TEST_F(HttpRouteRuleTest, AnotherRouteReplacesTheRule) {
  ResetWithRoute();
  const std::string other = MadeId("/http/route", {{"action", {{"type", "reject"}}}}, "routeId");
  auto f = NewFixture(testing::kRuleType);
  auto created = f->Create(Config());
  ASSERT_TRUE(created.ok()) << created.error();
  auto moved = f->Update(Config({{"route_id", other}}));
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_TRUE(moved.replaced);
  // Rules() still names the old route, as route_ did not change. The delete may stand anywhere
  // among the calls, but the last one must read the new rule under the other route.
  EXPECT_THAT(Calls(), ::testing::Contains("DELETE " + Rules() + "/" +
                                           created.state["id"].get<std::string>()));
  EXPECT_EQ(Calls().back(), "GET /ipLoadbalancing/lb-1/http/route/" + other + "/rule/" +
                                moved.state["id"].get<std::string>());
}

// Only a 404 means the rule is gone, also when its whole route went.
TEST_F(HttpRouteRuleTest, RefreshDropsOnlyWhatTheApiDoesNotKnow) {
  struct Case {
    std::string name;
    std::function<void(const std::string& id)> change;
    std::string error;  // empty: dropped without an error
  };
  // Deleting the route alone also makes the rule's own path answer 404, so both deletions must end
  // alike: no error and a null state. The injected 500 must leave the state as it was.
  const std::vector<Case> cases = {
      {"rule deleted outside",
       [](const std::string& id) { ASSERT_EQ(Api("DELETE", Rules() + "/" + id).status, 200); }, ""},
      {"route deleted outside",
       [](const std::string&) {
         ASSERT_EQ(Api("DELETE", "/ipLoadbalancing/lb-1/http/route/" + route_).status, 200);
       },
       ""},
      {"server error", [](const std::string&) { AddFault(Fails("GET", "/http/route/*/rule/*")); },
       ":\n\t Error 500: \"boom\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWithRoute();
    auto f = NewFixture(testing::kRuleType);
    auto created = f->Create(Config());
    ASSERT_TRUE(created.ok()) << created.error();
    // Copied before the change, because the id is gone from the state once the rule is dropped,
    // and the server error row compares against this copy.
    const Json stored = f->state();
    c.change(stored["id"]);
    auto refreshed = f->Refresh();
    if (c.error.empty()) {
      EXPECT_TRUE(refreshed.ok()) << refreshed.error();
      EXPECT_TRUE(f->state().is_null());
    } else {
      EXPECT_THAT(refreshed.error(),
                  HasSubstr("calling " + Rules() + "/" + stored["id"].get<std::string>() +
                            c.error));
      EXPECT_EQ(f->state(), stored);
    }
  }
}

TEST_F(HttpRouteRuleTest, FailuresKeepTrackOfTheRule) {
  using Step = std::function<framework::FixtureResult(framework::Fixture&)>;
  const Step create = [](framework::Fixture& f) { return f.Create(Config()); };
  const Step destroy = [](framework::Fixture& f) { return f.Destroy(); };
  struct Case {
    std::string name;
    bool existing;  // a rule is created first
    Json fault;     // null: none
    Step step;
    std::string error;  // empty: success; {rules} stands for the path of the route's rules
    bool recorded;      // the rule is in the state afterwards
  };
  // When the read after a create fails, the POST has already made the rule, so it must be in the
  // state despite the error; otherwise nothing would track it. A 404 on delete means the goal is
  // reached and counts as success.
  const std::vector<Case> cases = {
      {"match differs in case", false, nullptr,
       [](framework::Fixture& f) { return f.Create(Config({{"match", "IS"}})); },
       "Value IS is not among valid values ([contains endswith exists in internal is matches "
       "startswith])",
       false},
      // The route id is text, refused at plan time unless it is an id.
      {"route id that is no number", false, nullptr,
       [](framework::Fixture& f) {
         return f.Create(Config({{"route_id", route_ + "/rule/../.."}}));
       },
       "Value \"" + route_ + "/rule/../..\" is not an id: a positive decimal number", false},
      {"create refused", false, Fails("POST", "/http/route/*/rule", 400), create,
       "calling POST {rules} :\n\t Error 400: \"boom\"", false},
      {"read after create fails", false, Fails("GET", "/http/route/*/rule/*"), create,
       "calling {rules}/{id}:\n\t Error 500: \"boom\"", true},
      {"update fails", true, Fails("PUT", "/http/route/*/rule/*"),
       [](framework::Fixture& f) { return f.Update(Config({{"pattern", "p"}})); },
       "calling {rules}/{id}:\n\t Error 500: \"boom\"", true},
      {"delete fails", true, Fails("DELETE", "/http/route/*/rule/*"), destroy,
       "Error calling {rules}/{id}: Error 500: \"boom\" \n",
       true},
      {"delete of a rule already gone", true, Fails("DELETE", "/http/route/*/rule/*", 404),
       destroy, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWithRoute();
    auto f = NewFixture(testing::kRuleType);
    if (c.existing) {
      ASSERT_TRUE(create(*f).ok());
    }
    const Json stored = f->state();
    // Added only after the existing rule is made, so that the fault meets the step under test and
    // not the preparation.
    if (!c.fault.is_null()) AddFault(c.fault);
    auto result = c.step(*f);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error();
    } else {
      std::string error = c.error;
      // The id is read after the step, because a create only yields it then. Without a state it is
      // empty, which suits the rows whose error has no {id}.
      const Json now = f->state();
      const std::string id = now.is_null() ? "" : now["id"].get<std::string>();
      for (auto [name, value] : {std::pair{"{rules}", Rules()}, std::pair{"{id}", id}}) {
        // Replaces only the first occurrence, so an error text may hold each placeholder once.
        if (auto at = error.find(name); at != std::string::npos) {
          error.replace(at, std::string(name).size(), value);
        }
      }
      EXPECT_THAT(result.error(), HasSubstr(error));
    }
    EXPECT_EQ(f->state().is_null(), !c.recorded);
    // A failed update must not record the new values: pattern "p" never reached the API's rule, so
    // the state has to equal the copy taken before the step.
    if (c.existing && c.recorded) {
      EXPECT_EQ(f->state(), stored);
    }
  }
}

}  // namespace
}  // namespace zelt

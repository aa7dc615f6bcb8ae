// zelt_domain_zone_redirection against zelt-sim, driven like the host drives it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dns_test_support.h"
#include "plan_check_support.h"
#include "framework/testing/fixture.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;

// Drives the redirection resource through create, update, refresh, destroy, import and validation
// against a simulated API, and checks the calls it makes, its log and the state the host keeps. A
// test usually resets the simulator's zones, queues a fault if it wants one, builds a fixture,
// gives it a recorded state, runs one step and then compares. The order matters, because the zones
// and faults have to be in place before the step runs. ResetWithRedirection5, Stored5 and Config5
// describe one redirection in three forms, so a change to one has to be made in the others.
constexpr char kType[] = "zelt_domain_zone_redirection";

// The helpers are static so that lambdas without captures, such as the create step further down,
// can call them.
class DnsRedirectionTest : public testing::DnsSimTest {
 protected:
  // Returns a new fixture on each call, so the state recorded in one case does not carry over to
  // the next.
  static std::unique_ptr<framework::Fixture> NewFixture() {
    return std::make_unique<framework::Fixture>(Resource(kType), Meta(), kType);
  }
  // Redirection 5 of example.org, in the simulator and as the host recorded it.
  static void ResetWithRedirection5() {
    Json zone = Zone("example.org");
    // This is the API's form: a numeric id and the key subDomain. Stored5 holds the same values
    // with the string id "5", the key subdomain and the zone added.
    zone["redirections"] = Json::array({{{"id", 5},
                                         {"subDomain", "go"},
                                         {"type", "visible"},
                                         {"target", "https://example.net/"},
                                         {"description", "d"},
                                         {"keywords", "k"},
                                         {"title", "t"}}});
    // other.org has to exist because the zone change test creates its replacement redirection
    // there.
    ResetZones(Json::array({zone, Zone("other.org")}));
  }
  // The import and failed read tests compare the whole state with this object, so an attribute
  // missing here would fail them.
  static Json Stored5() {
    return {{"id", "5"},
            {"zone", "example.org"},
            {"subdomain", "go"},
            {"type", "visible"},
            {"target", "https://example.net/"},
            {"description", "d"},
            {"keywords", "k"},
            {"title", "t"}};
  }
  static Json Config5() {
    Json config = Stored5();
    // The id is not configured, it comes from the API. With the other keys equal to the state, a
    // test that changes one key sees the effect of that key alone.
    config.erase("id");
    return config;
  }
};

// The four keys are subDomain, description, keywords and title. Left out of the configuration,
// they still go out as empty strings and are read back as empty strings.
TEST_F(DnsRedirectionTest, CreateAlwaysSendsTheFourTextKeys) {
  struct Case {
    std::string name;
    Json config;
    std::string body;
    // The second case gives only the tail of the log line, so Logged has to accept a part of a
    // line.
    std::string logged;
  };
  const Json minimal = {{"zone", "example.org"}, {"target", "https://example.net/"},
                        {"type", "visible"}};
  // The logged line shows Id:0 and an empty Zone even though a zone is configured: the zone goes
  // into the path of the POST and is not part of the body.
  const std::vector<Case> cases = {
      {"only what is required", minimal,
       R"({"target":"https://example.net/","subDomain":"","type":"visible","description":"","keywords":"","title":""})",
       R"([DEBUG] ZELT Redirection create configuration: zelt.ZeltDomainZoneRedirection{Id:0, Zone:"", Target:"https://example.net/", SubDomain:"", Type:"visible", Description:"", Keywords:"", Title:""})"},
      {"everything", Config5(),
       R"({"target":"https://example.net/","subDomain":"go","type":"visible","description":"d","keywords":"k","title":"t"})",
       R"(Target:"https://example.net/", SubDomain:"go", Type:"visible", Description:"d", Keywords:"k", Title:"t"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting in each pass also gives the exact call list below a fresh start; calls left from
    // the first case would break it in the second.
    ResetZones(Json::array({Zone("example.org")}));
    auto f = NewFixture();
    auto created = f->Create(c.config);
    ASSERT_TRUE(created.ok()) << created.error();
    const std::string id = created.state["id"];
    // The order is fixed: create, refresh the zone, then read back by the id just received. An
    // extra, missing or swapped call fails the match.
    EXPECT_THAT(Calls(), ElementsAre("POST /domain/zone/example.org/redirection " + c.body,
                                     "POST /domain/zone/example.org/refresh",
                                     "GET /domain/zone/example.org/redirection/" + id));
    EXPECT_TRUE(f->Logged("[INFO] ZELT Redirection ID: " + id));
    EXPECT_TRUE(f->Logged(c.logged));
    for (const char* key : {"zone", "target", "type", "subdomain", "description", "keywords",
                            "title"}) {
      // For a key the configuration lacks, value() gives "", so the minimal case expects empty
      // strings in the state and not null.
      EXPECT_EQ(created.state[key], c.config.value(key, "")) << key;
    }
  }
}

// A new subdomain or zone is a new redirection; any other change is a PUT
// with all six keys, cleared texts included, after which the plan is empty.
TEST_F(DnsRedirectionTest, SubdomainOrZoneChangeReplacesOtherChangesPutAllSixKeys) {
  struct Case {
    std::string name;
    Json change;
    bool replaced;
    // The first call tells the two paths apart: an update in place starts with the PUT, a
    // replacement starts with the DELETE of redirection 5 in its old zone.
    std::string first_call;
  };
  const std::vector<Case> cases = {
      {"title", {{"title", "new"}}, false,
       R"(PUT /domain/zone/example.org/redirection/5 {"target":"https://example.net/","subDomain":"go","type":"visible","description":"d","keywords":"k","title":"new"})"},
      // A removed optional text goes out empty, so the API clears it too.
      {"description removed", {{"description", nullptr}}, false,
       R"(PUT /domain/zone/example.org/redirection/5 {"target":"https://example.net/","subDomain":"go","type":"visible","description":"","keywords":"k","title":"t"})"},
      {"keywords and title cleared", {{"keywords", ""}, {"title", nullptr}}, false,
       R"(PUT /domain/zone/example.org/redirection/5 {"target":"https://example.net/","subDomain":"go","type":"visible","description":"d","keywords":"","title":""})"},
      {"subdomain", {{"subdomain", "other"}}, true, "DELETE /domain/zone/example.org/redirection/5"},
      {"zone", {{"zone", "other.org"}}, true, "DELETE /domain/zone/example.org/redirection/5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWithRedirection5();
    auto f = NewFixture();
    f->SetState(Stored5());
    Json config = Config5();
    // update() overwrites key by key. A null in the change stays in the configuration as a null
    // value, which stands for an optional text the user removed.
    config.update(c.change);
    auto result = f->Update(config);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.replaced, c.replaced);
    // The id is still "5" exactly when nothing was replaced. A replacement that came back with id
    // 5 would fail here.
    EXPECT_EQ(result.state["id"] == "5", !c.replaced);
    // front() and back() need a non-empty list, so the test stops here if no call was made.
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), c.first_call);
    // The last read uses the configured zone. In the zone case the DELETE goes to example.org and
    // this GET to other.org, with the new id.
    EXPECT_EQ(Calls().back(), "GET /domain/zone/" + config["zone"].get<std::string>() +
                                  "/redirection/" + result.state["id"].get<std::string>());
    EXPECT_EQ(f->Plan(config).planned, f->state());
  }
}

// Only a 404 means the redirection is gone. Any other failure is an error,
// so an outage never makes the host forget a redirection and create it again.
TEST_F(DnsRedirectionTest, RefreshDropsOnlyWhatTheApiDoesNotKnow) {
  const std::string path = "/domain/zone/example.org/redirection/5";
  // The shared read checks get what is particular to redirections: how to set one up, the path its
  // read calls and how it is named. The prefix passed last is the one
  // ReadKeepsTheRedirectionItAskedFor also expects.
  ExpectReadFaults({.recorded =
                        [] {
                          ResetWithRedirection5();
                          auto f = NewFixture();
                          f->SetState(Stored5());
                          return f;
                        },
                    .path = [&](const Json&) { return path; },
                    .removed = [](const Json&) { return "Redirection 5 of zone example.org"; }},
                   CommonReadFaults("calling " + path + ":\n\t "));
}

// A creation answered with id 0, or not answered at all, leaves a
// redirection nothing records: the error says so and what to look for,
// instead of passing for a failure that made nothing.
TEST_F(DnsRedirectionTest, CreationWithoutAnIdSaysWhatMayExist) {
  // Ties a fault to the creation call alone. The parameter is a copy, so adding the method and
  // path leaves the caller's object as it was.
  auto on_post = [](Json fault) {
    fault["method"] = "POST";
    fault["path"] = "/domain/zone/example.org/redirection";
    return fault;
  };
  for (const Json& fault :
       {on_post({{"kind", "zero_id"}}), on_post({{"kind", "drop_after"}}), on_post({{"kind", "malformed"}}),
        // No id the API hands out.
        on_post({{"kind", "malformed"}, {"body", R"({"id":-1,"zone":"example.org"})"}})}) {
    SCOPED_TRACE(fault.dump());
    ResetZones(Json::array({Zone("example.org")}));
    AddFault(fault);
    auto f = NewFixture();
    auto created = f->Create({{"zone", "example.org"}, {"subdomain", "blog"},
                              {"target", "https://example.net/"}, {"type", "visible"}});
    // Only the start and the advice are compared. The cause in between depends on the fault.
    EXPECT_THAT(created.error(), HasSubstr("Failed to create ZELT Redirection: "));
    EXPECT_THAT(created.error(),
                HasSubstr("\nThe redirection may have been created all the same. Check the "
                          "redirections of zone example.org for subdomain \"blog\" and target "
                          "\"https://example.net/\"; if one is there, import it (id <redirection "
                          "id>.example.org) instead of applying again."));
    EXPECT_TRUE(created.state.is_null());
    // The POST is the last call. Without a usable id there is nothing to read back, and the zone
    // refresh is not sent either.
    EXPECT_EQ(Calls().back(), "POST /domain/zone/example.org/redirection "
                              "{\"target\":\"https://example.net/\",\"subDomain\":\"blog\","
                              "\"type\":\"visible\",\"description\":\"\",\"keywords\":\"\",\"title\":\"\"}");
  }
}

TEST_F(DnsRedirectionTest, FailuresAndRefreshWarnings) {
  auto fault = [](const char* method, const char* path, int status) {
    return Json{{"kind", "status"}, {"method", method}, {"path", path}, {"status", status},
                {"message", "boom"}};
  };
  using Step = std::function<framework::FixtureResult(framework::Fixture&)>;
  // A new title is updated in place, so the update step reaches the PUT that the faults below aim
  // at. A new subdomain would start with a DELETE instead.
  Json retitled = Config5();
  retitled["title"] = "new";
  const Step create = [](framework::Fixture& f) { return f.Create(Config5()); };
  const Step update = [&](framework::Fixture& f) { return f.Update(retitled); };
  const Step destroy = [](framework::Fixture& f) { return f.Destroy(); };
  const Json refresh_fails = fault("POST", "/domain/zone/example.org/refresh", 500);
  struct Case {
    std::string name;
    Json fault;  // null: none
    Step step;
    std::string error;  // empty: success, with `warning` logged
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"create refused", fault("POST", "/domain/zone/example.org/redirection", 400), create,
       "Failed to create ZELT Redirection: Error 400: \"boom\"", ""},
      {"update fails", fault("PUT", "/domain/zone/example.org/redirection/5", 500), update,
       "Failed to update ZELT Redirection: Error 500: \"boom\"", ""},
      {"delete fails", fault("DELETE", "/domain/zone/example.org/redirection/5", 500), destroy,
       "Error deleting ZELT Redirection: Error 500: \"boom\"", ""},
      {"refresh after create", refresh_fails, create, "",
       "[WARN] ZELT Domain zone refresh after redirection creation failed: Error refresh ZELT "
       "Zone: Error 500: \"boom\""},
      {"refresh after update", refresh_fails, update, "",
       "[WARN] ZELT Domain zone refresh after redirection update failed: Error refresh ZELT "
       "Zone: Error 500: \"boom\""},
      {"refresh after delete", refresh_fails, destroy, "",
       "[WARN] ZELT Domain zone refresh after redirection deletion failed: Error refresh ZELT "
       "Zone: Error 500: \"boom\""},
      // Gone either way: what the delete wanted.
      {"delete of a redirection already gone",
       fault("DELETE", "/domain/zone/example.org/redirection/5", 404), destroy, "",
       "[INFO] ZELT Redirection 5 of zone example.org was already deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWithRedirection5();
    if (!c.fault.is_null()) AddFault(c.fault);
    auto f = NewFixture();
    // The case name selects the setup: "create refused" and "refresh after create" contain
    // "create" and start without a state, the others start with redirection 5 recorded. A new
    // update or delete case must not have that word in its name.
    const bool creates = c.name.find("create") != std::string::npos;
    if (!creates) f->SetState(Stored5());
    auto result = c.step(*f);
    if (c.error.empty()) {
      // The change itself went through, so a failed zone refresh leaves the step successful and
      // shows up only in the log.
      EXPECT_TRUE(result.ok()) << result.error();
      EXPECT_TRUE(f->Logged(c.warning));
    } else {
      EXPECT_THAT(result.error(), HasSubstr(c.error));
      // A refused create records nothing, while a failed update or delete must leave the recorded
      // state in place.
      EXPECT_EQ(f->state().is_null(), creates);
    }
  }
  // One more destroy, this time without a fault, to check the log line: zone and subdomain joined
  // by a dot, then the id.
  ResetWithRedirection5();
  auto f = NewFixture();
  f->SetState(Stored5());
  ASSERT_TRUE(f->Destroy().ok());
  EXPECT_TRUE(f->Logged("[INFO] Deleting ZELT Redirection: example.org.go, 5"));
}

// The importer is the record's (its malformed ids are tested there).
TEST_F(DnsRedirectionTest, ImportIdIsRedirectionIdDotZone) {
  ResetWithRedirection5();
  auto f = NewFixture();
  auto imported = f->Import("5.example.org");
  ASSERT_TRUE(imported.ok()) << imported.error();
  // The import id carries only the id and the zone, so the other attributes here can only have
  // come from the read.
  EXPECT_EQ(imported.state, Stored5());
  EXPECT_THAT(Calls(), ElementsAre("GET /domain/zone/example.org/redirection/5"));
  EXPECT_EQ(f->Plan(Config5()).planned, f->state());

  // A new fixture without state, so the null check at the end shows that neither refused import
  // recorded anything.
  auto fresh = NewFixture();
  EXPECT_EQ(fresh->Import("5").error(), "Import Id is not ZELT_ID.zone formatted");
  // This id is well formed, but the simulator holds only redirection 5, so the read finds nothing.
  EXPECT_EQ(fresh->Import("6.example.org").error(), "Cannot import non-existent remote object");
  EXPECT_TRUE(fresh->state().is_null());
}

// A read keeps the redirection it asked for: an answer that names no
// redirection, another one or another zone fails and keeps the state.
TEST_F(DnsRedirectionTest, ReadKeepsTheRedirectionItAskedFor) {
  const std::string path = "/domain/zone/example.org/redirection/5";
  // Each pair is the raw body of the answer and the end of the error it leads to. Ids are compared
  // as strings, so the number 6 is reported as "6".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"id":6,"zone":"example.org","type":"visible"})", "the answer names redirection \"6\" instead of \"5\""},
      {"{}", "the answer names no redirection id instead of \"5\""},
      {R"({"id":5,"zone":"other.org","type":"visible"})",
       "the answer names zone \"other.org\" instead of \"example.org\""},
  };
  for (const auto& [answer, error] : cases) {
    SCOPED_TRACE(answer);
    ResetWithRedirection5();
    AddFault({{"kind", "malformed"}, {"method", "GET"}, {"path", path}, {"body", answer}});
    auto f = NewFixture();
    f->SetState(Stored5());
    // The whole error is compared, not a part of it, so the path and the separator count too.
    EXPECT_EQ(f->Refresh().error(), "calling " + path + ":\n\t " + error);
    EXPECT_EQ(f->state(), Stored5());
  }
}

// Type names are case-sensitive: "Visible" is refused although "visible" is valid. Only validation
// runs, so no zones are set up.
TEST_F(DnsRedirectionTest, PlanRefusesAnUnknownType) {
  auto f = NewFixture();
  Json config = Config5();
  config["type"] = "Visible";
  EXPECT_TRUE(testing::ValidatedAs(
      f->Validate(config), "Value Visible is not among valid values ([visible visiblePermanent invisible])",
      "type"));
}

}  // namespace
}  // namespace zelt

// The zelt_iploadbalancing data source against zelt-sim.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/testing/fixture.h"
#include "sim_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Json;

// Both texts are compared whole with EXPECT_EQ, so even the final full stop, which the first has
// and the second lacks, counts.
constexpr char kNoResult[] =
    "Your query returned no results. Please change your search criteria and try again.";
constexpr char kSeveral[] =
    "Your query returned more than one result. Please try a more specific search criteria";

// The helpers are static and the class holds no data, so what a test sets up lives in the
// simulator. The order is fixed: Reset loads the services, AddFault then spoils chosen answers, a
// read runs, and Calls shows which requests it made.
class IpLoadbalancingDataSourceTest : public testing::SimTest {
 protected:
  static Json Service(const std::string& name, Json zones, Json extra = Json::object()) {
    Json service = {{"serviceName", name}, {"zone", std::move(zones)}, {"offer", "lb1"},
                    {"state", "ok"},       {"ipLoadbalancing", "198.51.100.1"}};
    // Members of `extra` replace defaults of the same name and add the others, so a caller names
    // only what sets its service apart.
    service.update(extra);
    return service;
  }
  // lb-a in gra, eligible to Nexal; lb-b in gra and rbx (answered in that
  // order, the reverse of the set's), not eligible.
  static void ResetTwoServices() {
    // Both services keep the default offer, state and ipLoadbalancing, so a filter on these alone
    // matches both. Only lb-a carries nexalEligibility and the token. Its orderableZone repeats
    // rbx with another plan code and holds a null, which the copying test relies on.
    Reset({{"ipLoadbalancing",
            Json::array({Service("lb-a", {"gra"},
                                 {{"displayName", "a"},
                                  {"nexalEligibility", true},
                                  {"ipv4", "198.51.100.1"},
                                  {"ipv6", "2001:db8::a"},
                                  {"nexalName", "pn-1"},
                                  {"sslConfiguration", "intermediate"},
                                  {"metricsToken", "secret-token-a"},
                                  {"orderableZone", Json::array({{{"name", "rbx"}, {"plan_code", "p1"}},
                                                                 {{"name", "rbx"}, {"plan_code", "p2"}},
                                                                 nullptr,
                                                                 {{"name", "sbg"}, {"plan_code", "p3"}}})}}),
                         Service("lb-b", {"gra", "rbx"}, {{"displayName", "b"}})})}});
  }
  // Builds a new fixture for each read and drops it on return, so one read leaves no state for the
  // next. A test that also needs the log must build its own fixture.
  static framework::FixtureResult Read(const Json& config) {
    framework::Fixture f(DataSource("zelt_iploadbalancing"), Meta(), "zelt_iploadbalancing");
    return f.Read(config);
  }
};

// Filters combine with "and", and a zone filter compares the whole set: {"gra"} finds lb-a
// although lb-b is in gra too. False and the empty text count as unset, which is why display_name
// "" with offer "lb1" still matches both services.
TEST_F(IpLoadbalancingDataSourceTest, FiltersFindExactlyOneService) {
  struct Case {
    std::string name;
    Json filters;
    std::string found;  // else the error
  };
  const std::vector<Case> cases = {
      {"no filter", Json::object(), kSeveral},
      {"one zone: a service in two zones does not match", {{"zone", {"gra"}}}, "lb-a"},
      // The API lists gra, rbx; the set's own order is rbx, gra.
      {"zones in another order", {{"zone", {"gra", "rbx"}}}, "lb-b"},
      {"a zone of neither", {{"zone", {"sbg"}}}, kNoResult},
      {"nexal_eligibility true", {{"nexal_eligibility", true}}, "lb-a"},
      {"nexal_eligibility false is no filter", {{"nexal_eligibility", false}}, kSeveral},
      {"an empty text is no filter", {{"display_name", ""}, {"offer", "lb1"}}, kSeveral},
      {"display_name", {{"display_name", "b"}}, "lb-b"},
      {"every filter of lb-a",
       {{"ipv6", "2001:db8::a"}, {"ipv4", "198.51.100.1"}, {"zone", {"gra"}}, {"offer", "lb1"},
        {"service_name", "lb-a"}, {"ip_loadbalancing", "198.51.100.1"}, {"state", "ok"},
        {"nexal_eligibility", true}, {"nexal_name", "pn-1"}, {"display_name", "a"},
        {"ssl_configuration", "intermediate"}},
       "lb-a"},
      {"one filter off", {{"service_name", "lb-a"}, {"ssl_configuration", "modern"}}, kNoResult},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh simulator, since the exact list of calls checked below must
    // hold this row's requests alone.
    ResetTwoServices();
    auto read = Read(c.filters);
    // With position 0, rfind can match only at the start, so this is a prefix test. Both error
    // texts begin with "Your" and take the other branch.
    if (c.found.rfind("lb-", 0) == 0) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(read.state["id"], c.found);
    } else {
      EXPECT_EQ(read.error(), c.found);
    }
    // Every service is fetched, whether or not one matched before.
    EXPECT_THAT(Calls("/ipLoadbalancing"),
                ElementsAre("GET /ipLoadbalancing", "GET /ipLoadbalancing/lb-a",
                            "GET /ipLoadbalancing/lb-b"));
  }
}

TEST_F(IpLoadbalancingDataSourceTest, TheServiceFoundIsCopiedWithItsTokenKeptOutOfTheLog) {
  ResetTwoServices();
  framework::Fixture f(DataSource("zelt_iploadbalancing"), Meta(), "zelt_iploadbalancing");
  auto read = f.Read({{"service_name", "lb-a"}});
  ASSERT_TRUE(read.ok()) << read.error();
  // The state is compared whole, so an attribute missing or added fails as well. Of the four
  // orderable zones two remain: the first rbx, with p1, stands for both, p2 is dropped, and so is
  // the null.
  const Json expected = {
      {"id", "lb-a"},
      {"ipv6", "2001:db8::a"},
      {"ipv4", "198.51.100.1"},
      {"zone", {"gra"}},
      {"offer", "lb1"},
      {"service_name", "lb-a"},
      {"ip_loadbalancing", "198.51.100.1"},
      {"state", "ok"},
      {"nexal_eligibility", true},
      {"nexal_name", "pn-1"},
      {"display_name", "a"},
      {"ssl_configuration", "intermediate"},
      {"metrics_token", "secret-token-a"},
      // Two zones of one name are one member; a null entry is none.
      {"orderable_zone", {{{"name", "rbx"}, {"plan_code", "p1"}}, {{"name", "sbg"}, {"plan_code", "p3"}}}},
  };
  EXPECT_EQ(read.state, expected);
  EXPECT_TRUE(f.Logged("[DEBUG] Will list available iploadbalancing services"));
  // The details line shows MetricsToken as empty although the state just checked holds the real
  // token: the log hides the value, the state keeps it.
  EXPECT_TRUE(f.Logged(R"([DEBUG] zelt_iploadbalancing details: zelt.IpLoadbalancing{IPv6:"2001:db8::a", IPv4:"198.51.100.1", MetricsToken:"", Zone:&[]string{"gra"}, )"));
  // Looks through every logged line, not just the details line, so the token cannot slip out
  // through another message.
  for (const std::string& line : f.logs()) EXPECT_THAT(line, Not(HasSubstr("secret-token-a")));
}

TEST_F(IpLoadbalancingDataSourceTest, TheMatchMustHaveItsMandatoryProperties) {
  struct Case {
    std::string name;
    Json answer;
    std::string error;  // empty: found
  };
  const Json whole = Service("lb-1", {"gra"});
  // Works on a copy, so `whole` stays complete for the other rows and for the list the simulator
  // serves.
  auto without = [&whole](const char* key) {
    Json answer = whole;
    answer.erase(key);
    return answer;
  };
  // A null zone and a missing one give the same error, while an empty list counts as present and
  // is accepted.
  Json null_zone = whole;
  null_zone["zone"] = nullptr;
  Json no_zones = whole;
  no_zones["zone"] = Json::array();
  const std::vector<Case> cases = {
      {"no serviceName", without("serviceName"), "serviceName cannot be empty"},
      {"no zone", without("zone"), "zone cannot be nil"},
      {"a null zone", null_zone, "zone cannot be nil"},
      {"an empty zone list", no_zones, ""},
      {"no offer", without("offer"), "offer cannot be empty"},
      {"no ipLoadbalancing", without("ipLoadbalancing"), "ipLoadbalancing cannot be empty"},
      {"no state", without("state"), "state cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The simulator holds the complete service, so the list still names lb-1; only the answer for
    // the service itself is replaced. With one service and no filter the search always ends in a
    // match, which leaves the property checks as the source of an error.
    Reset({{"ipLoadbalancing", Json::array({whole})}});
    AddFault({{"kind", "malformed"}, {"method", "GET"}, {"path", "/ipLoadbalancing/lb-1"},
              {"body", c.answer.dump()}});
    auto read = Read(Json::object());
    // Only the row with the empty zone list gets here, hence the fixed check for an empty array.
    // Another row expected to succeed would need its own expected zone.
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(read.state["zone"], Json::array());
    } else {
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST_F(IpLoadbalancingDataSourceTest, FailedCallsEndTheSearch) {
  Reset({{"ipLoadbalancing",
          Json::array({Service("lb-1", {"gra"}), Service("lb-2", {"gra"}), Service("lb-3", {"gra"})})}});
  AddFault({{"kind", "status"}, {"method", "GET"}, {"path", "/ipLoadbalancing/lb-2"},
            {"status", 500}, {"message", "boom"}});
  // lb-1 already fits the filter when lb-2 fails, yet the read returns the error instead of lb-1,
  // and lb-3 is not requested.
  auto read = Read({{"service_name", "lb-1"}});
  // Unescaped, the text is a line break, a tab, a space and then a quoted string in which the
  // quotes around boom keep their backslashes.
  EXPECT_EQ(read.error(), "Error calling /ipLoadbalancing/lb-2:\n\t \"Error 500: \\\"boom\\\"\"");
  EXPECT_THAT(Calls("/ipLoadbalancing"),
              ElementsAre("GET /ipLoadbalancing", "GET /ipLoadbalancing/lb-1",
                          "GET /ipLoadbalancing/lb-2"));

  // Here the list itself fails, so the error names the collection's path and not that of a
  // service.
  Reset({{"ipLoadbalancing", Json::array({Service("lb-1", {"gra"})})}});
  AddFault({{"kind", "status"}, {"method", "GET"}, {"path", "/ipLoadbalancing"}, {"status", 503},
            {"message", "down"}});
  EXPECT_EQ(Read(Json::object()).error(),
            "Error calling /ipLoadbalancing:\n\t \"Error 503: \\\"down\\\"\"");
}

TEST_F(IpLoadbalancingDataSourceTest, FiltersOfTheWrongFormAreRefusedBeforeAnyCall) {
  Reset(Json::object());
  // Each address filter is given the other family's address, and "lb" is no address at all. "OK"
  // is refused because values are matched by case; the message lists the valid ones in
  // alphabetical order.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"ipv6", "192.0.2.1"}}, "Value 192.0.2.1 is not a valid IPv6"},
      {{{"ipv4", "2001:db8::1"}}, "Value 2001:db8::1 is not a valid IPv4"},
      {{{"ip_loadbalancing", "lb"}}, "Value lb is not a valid IP"},
      {{{"state", "OK"}},
       "Value OK is not among valid values ([blacklisted deleted free ok quarantined suspended])"},
      {{{"ssl_configuration", "old"}}, "Value old is not among valid values ([intermediate modern])"},
  };
  for (const auto& [filters, error] : cases) {
    SCOPED_TRACE(filters.dump());
    EXPECT_EQ(Read(filters).error(), error);
  }
  // No reset happens between rows, so this single check after the loop covers them all: a request
  // made by any row would still be listed.
  EXPECT_TRUE(Calls("/ipLoadbalancing").empty());
}

}  // namespace
}  // namespace zelt

// zelt_iploadbalancing_tcp_farm against zelt-sim, driven like the host drives it.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "iploadbalancing_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;
using testing::kFarmType;

// The tests create a farm from Web() or from a minimal configuration and check both ends: the
// calls in the journal, and what the simulator then holds, read through SimFarm(). The id in the
// state ties the two together.
class TcpFarmTest : public testing::LbSimTest {
 protected:
  // Sets every optional value the update test later removes, so that each removal has something to
  // clear. The probe leaves out its interval, which is how the default of 30 comes to be seen in
  // the bodies.
  static Json Web() {
    return {{"service_name", "lb-1"},
            {"zone", "gra"},
            {"display_name", "web"},
            {"port", 8080},
            {"balance", "roundrobin"},
            {"stickiness", "sourceIp"},
            {"nexal_network_id", 5},
            {"probe", Json::array({{{"type", "http"},
                                    {"match", "status"},
                                    {"pattern", "200"},
                                    {"negate", true},
                                    {"force_ssl", true},
                                    {"port", 8081},
                                    {"url", "/health"},
                                    {"method", "GET"}}})}};
  }
  // The state keeps the id as a string, the API as a number; this makes them comparable.
  static int64_t IdOf(const Json& state) { return std::stoll(state["id"].get<std::string>()); }
};

// No read follows a create: the id is all the answer gives.
TEST_F(TcpFarmTest, CreateSendsWhatIsSetAndAlwaysAProbe) {
  // The probe is a set that accepts several blocks, whereas the API's farm has a single probe.
  // This configuration has one block more than can be sent.
  Json two_probes = Web();
  two_probes["probe"].push_back({{"type", "tcp"}});
  // The bodies are compared as text, so the order of the fields counts too. With no probe block an
  // empty object is still sent, while a port of 0 and an empty name are treated like values that
  // were not given.
  ExpectCreateBodies(kFarmType, "/ipLoadbalancing/lb-1/tcp/farm", /*reads_back=*/false, {
      {"only the zone", {{"service_name", "lb-1"}, {"zone", "gra"}}, R"({"zone":"gra","probe":{}})"},
      // The interval left out is the default, 30.
      {"everything", Web(),
       R"({"zone":"gra","nexalNetworkId":5,"port":8080,"stickiness":"sourceIp","balance":"roundrobin",)"
       R"("probe":{"match":"status","port":8081,"interval":30,"negate":true,"pattern":"200",)"
       R"("forceSsl":true,"url":"/health","method":"GET","type":"http"},"displayName":"web"})"},
      {"zeroes are left out",
       {{"service_name", "lb-1"}, {"zone", "gra"}, {"port", 0}, {"display_name", ""}},
       R"({"zone":"gra","probe":{}})"},
  }, [this] { SetUp(); }, [](const CreateBody&, framework::Fixture& f) {
    // Looks the farm up in the simulator by the recorded id, so an id that belongs to no farm
    // would fail here.
    EXPECT_EQ(SimFarm(IdOf(f.state()))["farmId"], IdOf(f.state()));
  });

  // Of two probe blocks only the first in the set's order is sent.
  SetUp();
  auto f = NewFixture(kFarmType);
  auto created = f->Create(two_probes);
  ASSERT_TRUE(created.ok()) << created.error();
  ASSERT_EQ(created.state["probe"].size(), 2u);
  // Compares with the first block of the state and not of two_probes: the set has an order of its
  // own, which need not be the order in which the blocks were written. The state keeps both blocks
  // although one was sent.
  EXPECT_EQ(SimFarm(IdOf(created.state))["probe"]["type"], created.state["probe"][0]["type"]);
}

TEST_F(TcpFarmTest, ValuesOutsideTheirRangeAreRefusedBeforeAnyCall) {
  // Puts one probe into an otherwise minimal, valid configuration, so the probe is the one
  // possible source of an error.
  auto with_probe = [](Json probe) {
    Json config = {{"service_name", "lb-1"}, {"zone", "gra"}};
    config["probe"] = Json::array({std::move(probe)});
    return config;
  };
  // Both ends of the interval's range are allowed: 30 and 3600 pass, 29 and 3601 do not. A probe
  // without a type is refused by the schema, with the block's position in the message. An empty
  // error means accepted.
  const std::vector<std::pair<Json, std::string>> cases = {
      {with_probe({{"type", "tcp"}, {"interval", 30}}), ""},
      {with_probe({{"type", "tcp"}, {"interval", 3600}}), ""},
      {with_probe({{"type", "tcp"}, {"interval", 29}}), "Probe interval not in 30..3600 range"},
      {with_probe({{"type", "tcp"}, {"interval", 3601}}), "Probe interval not in 30..3600 range"},
      {with_probe({{"type", "TCP"}}),
       "Value TCP is not among valid values ([http internal mysql oko pgsql smtp tcp])"},
      {with_probe({{"type", "http"}, {"method", "POST"}}),
       "Value POST is not among valid values ([GET HEAD OPTIONS internal])"},
      {with_probe({{"port", 80}}), "\"probe.0.type\": required field is not set"},
      {{{"service_name", "lb-1"}, {"zone", "gra"}, {"balance", "RoundRobin"}},
       "Value RoundRobin is not among valid values ([first leastconn roundrobin source])"},
      {{{"service_name", "lb-1"}, {"zone", "gra"}, {"stickiness", "cookie"}},
       "Value cookie is not among valid values ([sourceIp])"},
  };
  auto f = NewFixture(kFarmType);
  for (const auto& [config, error] : cases) {
    SCOPED_TRACE(config.dump());
    EXPECT_EQ(f->Validate(config).error(), error);
  }
  // Validation works on the configuration alone, so even the accepted rows leave the journal
  // empty.
  EXPECT_TRUE(Calls("/ipLoadbalancing").empty());
}

// An update sends every mutable field but the zone; what the user removed
// goes out as null (a probe as the empty probe), so the API clears it and
// the next plan is empty.
TEST_F(TcpFarmTest, UpdateSendsWhatTheUserClearedAndZoneReplaces) {
  struct Case {
    std::string name;
    // A null removes the attribute from Web(); another value replaces it, and a probe list is
    // replaced as a whole, not merged block by block.
    Json change;  // see Changed()
    // The exact body. It has no zone, since a changed zone replaces the farm and is never part of
    // a PUT.
    std::string put;
    Json farm_after;  // what the simulator holds afterwards, in part
  };
  // The last row shows why a probe is not merged: Web()'s probe has a pattern, a URL and more, the
  // new one has just a type and a negate of false. What goes out is the type with the default
  // interval of 30, and the simulator then holds exactly these two.
  const std::vector<Case> cases = {
      {"display name and port",
       {{"display_name", "web2"}, {"port", 81}},
       R"({"nexalNetworkId":5,"port":81,"stickiness":"sourceIp","balance":"roundrobin",)"
       R"("probe":{"match":"status","port":8081,"interval":30,"negate":true,"pattern":"200",)"
       R"("forceSsl":true,"url":"/health","method":"GET","type":"http"},"displayName":"web2"})",
       {{"displayName", "web2"}, {"port", 81}}},
      {"every optional value removed",
       {{"display_name", nullptr}, {"port", nullptr}, {"balance", nullptr}, {"stickiness", nullptr},
        {"nexal_network_id", nullptr}, {"probe", nullptr}},
       R"({"nexalNetworkId":null,"port":null,"stickiness":null,"balance":null,"probe":{},)"
       R"("displayName":null})",
       {{"displayName", nullptr}, {"port", nullptr}, {"balance", nullptr}, {"stickiness", nullptr},
        {"nexalNetworkId", nullptr}, {"probe", Json::object()}}},
      // The probe is sent whole: a flag turned off is no longer in it.
      {"probe negation turned off",
       {{"probe", Json::array({{{"type", "http"}, {"negate", false}}})}},
       R"({"nexalNetworkId":5,"port":8080,"stickiness":"sourceIp","balance":"roundrobin",)"
       R"("probe":{"interval":30,"type":"http"},"displayName":"web"})",
       {{"probe", {{"interval", 30}, {"type", "http"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with a new service, so the farms of earlier rows cannot be mistaken for this
    // one.
    SetUp();
    auto f = NewFixture(kFarmType);
    ASSERT_TRUE(f->Create(Web()).ok());
    const int64_t id = IdOf(f->state());
    // The create's POST must be gone before the update, because the check below expects the PUT to
    // be the single call.
    ClearJournal();
    const Json config = Changed(Web(), c.change);
    auto updated = f->Update(config);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_FALSE(updated.replaced);
    const std::string path = "/ipLoadbalancing/lb-1/tcp/farm/" + std::to_string(id);
    // Matching the whole list also shows that no read follows the PUT.
    EXPECT_THAT(Calls("/ipLoadbalancing"), ElementsAre("PUT " + path + " " + c.put));
    const Json farm = SimFarm(id);
    // Looks just at the keys the row names; the name of a differing key is added to the failure
    // message.
    for (const auto& [key, value] : c.farm_after.items()) EXPECT_EQ(farm[key], value) << key;
    ASSERT_TRUE(f->Refresh().ok());
    // Planned after a refresh, so the comparison is with what the API returned. A removed value
    // that came back as something other than unset would show up as a change.
    EXPECT_TRUE(PlansNothing(*f, config));
  }

  // The zone is the one change here that cannot be made in place, so it is checked apart from the
  // table.
  SetUp();
  auto f = NewFixture(kFarmType);
  ASSERT_TRUE(f->Create(Web()).ok());
  const int64_t id = IdOf(f->state());
  ClearJournal();
  Json elsewhere = Web();
  elsewhere["zone"] = "all";
  auto replaced = f->Update(elsewhere);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_TRUE(replaced.replaced);
  const std::vector<std::string> calls = Calls("/ipLoadbalancing");
  // Exactly a DELETE and a POST, in this order: the old farm goes before the new one is made.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "DELETE /ipLoadbalancing/lb-1/tcp/farm/" + std::to_string(id));
  // Checks the start of the body, which is enough to see that the new farm gets the new zone; the
  // remaining fields are covered by the create test.
  EXPECT_THAT(calls[1], HasSubstr(R"(POST /ipLoadbalancing/lb-1/tcp/farm {"zone":"all",)"));
}

// The farm is changed directly through the API, so the state can learn of the new values from the
// refresh alone.
TEST_F(TcpFarmTest, ReadAdoptsWhatTheApiReports) {
  auto f = NewFixture(kFarmType);
  ASSERT_TRUE(f->Create(Web()).ok());
  const std::string path = "/ipLoadbalancing/lb-1/tcp/farm/" + f->state()["id"].get<std::string>();
  ASSERT_EQ(Api("PUT", path, R"({"displayName":"renamed","port":9090,"balance":null,)"
                             R"("probe":{"type":"tcp","interval":45}})")
                .status,
            200);
  ClearJournal();
  ASSERT_TRUE(f->Refresh().ok());
  EXPECT_THAT(Calls("/ipLoadbalancing"), ElementsAre("GET " + path));
  EXPECT_EQ(f->state()["display_name"], "renamed");
  EXPECT_EQ(f->state()["port"], 9090);
  // A balance that was set and is now null in the API is read as an empty string. That differs
  // from a value that was null in the state before, which stays null, as the next test shows.
  EXPECT_EQ(f->state()["balance"], "");
  ASSERT_EQ(f->state()["probe"].size(), 1u);
  // The interval of 45 is not the default, so it can have come from nowhere but the answer.
  EXPECT_EQ(f->state()["probe"][0]["interval"], 45);
  // The configuration still asks for the old name, port, balance and probe; the adopted values
  // must therefore lead to a plan that puts them back.
  EXPECT_FALSE(PlansNothing(*f, Web()));
}

// What the API leaves unset stays null, as the configuration left it (so
// that `jsonencode` of the farm, a refresh keeper, does not change), and of
// two probe blocks the one sent is the one compared.
TEST_F(TcpFarmTest, ReadKeepsWhatTheConfigurationSaysTheSameWay) {
  const Json minimal = {{"service_name", "lb-1"}, {"zone", "gra"}};
  Json two_probes = Web();
  two_probes["probe"].push_back({{"type", "tcp"}});
  // Both configurations run on the same service. The second farm is a further object beside the
  // first, with a fixture and an id of its own.
  for (const Json& config : {minimal, two_probes}) {
    SCOPED_TRACE(config.dump());
    auto f = NewFixture(kFarmType);
    ASSERT_TRUE(f->Create(config).ok());
    const Json created = f->state();
    ASSERT_TRUE(f->Refresh().ok());
    // The whole state must survive the read unchanged: for the minimal farm its nulls, for the
    // other one its second probe block, which the API does not know about.
    EXPECT_EQ(f->state(), created);
    EXPECT_TRUE(PlansNothing(*f, config));
  }
}

}  // namespace
}  // namespace zelt

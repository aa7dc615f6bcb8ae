// The API families' paths, bodies and answers, one scenario per family:
// what the provider sends must be accepted, what it reads back must have
// the documented shape, and input the API would refuse is refused.
#include <fstream>

#include <gtest/gtest.h>

#include "sim_harness.h"

namespace zeltsim::testing {
namespace {

// Starts a fresh simulator process for each ApiTest case and sends it signed calls, through Ok
// where success is expected and Status where only the code matters. Each scenario creates objects,
// takes their ids from the answers to build the next paths, then updates, reads back and deletes
// them, so the steps within a test depend on their order. The FixturesTest cases start simulators
// of their own, to check which fixtures are accepted at start-up.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = SimProcess::Start(BaseFixtures());
    // A fatal failure in SetUp makes gtest skip the test body, so the helpers may use sim_ without
    // checking it.
    ASSERT_NE(sim_, nullptr);
  }
  // A signed call that must succeed; its decoded answer.
  Json Ok(const std::string& method, const std::string& path, const std::string& body = "") {
    HttpReply reply = sim_->Api(creds_, method, path, body);
    // ASSERT_EQ can't be used in a function that returns a value, so a wrong status is recorded
    // and the test goes on with whatever was answered.
    EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body;
    // An empty body becomes a null Json instead of reaching the parser.
    return reply.body.empty() ? Json() : reply.json();
  }
  // Checks nothing itself, which suits calls that are meant to be refused; the answer's body is
  // dropped.
  long Status(const std::string& method, const std::string& path, const std::string& body = "") {
    return sim_->Api(creds_, method, path, body).status;
  }
  std::unique_ptr<SimProcess> sim_;
  Credentials creds_ = BaseCredentials();
};

TEST_F(ApiTest, ZoneRecordsAndRedirections) {
  const std::string zone = "/domain/zone/example.org";
  Json properties = Ok("GET", zone);
  // Only the presence of these keys is checked, not their values.
  for (const char* key : {"lastUpdate", "nameServers", "hasDnsAnycast", "dnssecSupported"}) {
    EXPECT_TRUE(properties.contains(key)) << key;
  }

  Json created = Ok("POST", zone + "/record", R"({"target":"192.0.2.5","fieldType":"A"})");
  // The id must be an integer before get<int64_t>() below turns it into a path segment.
  ASSERT_TRUE(created["id"].is_number_integer());
  std::string id = std::to_string(created["id"].get<int64_t>());
  EXPECT_EQ(created["zone"], "example.org");
  // The request left subDomain out; it reads back as an empty string, not as null.
  EXPECT_EQ(created["subDomain"], "");
  // The id list is also served for a GET that carries a JSON body.
  EXPECT_EQ(Ok("GET", zone + "/record", R"({"target":"192.0.2.5","fieldType":"A"})"),
            Json::parse("[12," + id + "]"));
  // Record 12 comes from the starting fixtures. The new record is an A record too, but its empty
  // subDomain keeps it out of this filtered list.
  EXPECT_EQ(Ok("GET", zone + "/record?fieldType=A&subDomain=www"), Json::parse("[12]"));

  Ok("PUT", zone + "/record/" + id, R"({"target":"192.0.2.6","ttl":300,"fieldType":"A"})");
  Json read = Ok("GET", zone + "/record/" + id);
  EXPECT_EQ(read["target"], "192.0.2.6");
  EXPECT_EQ(read["ttl"], 300);
  // A record's type is fixed: the PUT above could repeat "A", but changing it to CNAME is refused.
  EXPECT_EQ(Status("PUT", zone + "/record/" + id, R"({"fieldType":"CNAME"})"), 400);

  Ok("POST", zone + "/refresh");
  Ok("DELETE", zone + "/record/" + id);
  EXPECT_EQ(Status("GET", zone + "/record/" + id), 404);
  // Counts the one explicit refresh; creating, changing and deleting the record did not add to it.
  EXPECT_EQ(sim_->Control("GET", "/_sim/state").json()["zones"]["example.org"]["refreshes"], 1);

  Json redirection = Ok("POST", zone + "/redirection",
                        R"({"subDomain":"go","target":"https://example.net/","type":"visible",
                            "description":"","keywords":"","title":""})");
  std::string rid = std::to_string(redirection["id"].get<int64_t>());
  // Only the title is sent, so this is a partial update.
  Ok("PUT", zone + "/redirection/" + rid, R"({"title":"New"})");
  EXPECT_EQ(Ok("GET", zone + "/redirection/" + rid)["title"], "New");
  EXPECT_EQ(Status("POST", zone + "/redirection", R"({"target":"x","type":"sideways"})"), 400);
  Ok("DELETE", zone + "/redirection/" + rid);
  EXPECT_EQ(Status("GET", zone + "/redirection/" + rid), 404);
}

TEST_F(ApiTest, ReverseDnsTakesTheBlockAsOneEscapedSegment) {
  Json entry = Ok("POST", "/ip/192.0.2.7%2F32/reverse",
                  R"({"ipReverse":"192.0.2.7","reverse":"host.example.org."})");
  EXPECT_EQ(entry, Json::parse(R"({"ipReverse":"192.0.2.7","reverse":"host.example.org."})"));
  // The entry was stored through the /32 and is found through the /24 as well, since that block
  // contains the address.
  EXPECT_EQ(Ok("GET", "/ip/192.0.2.0%2F24/reverse/192.0.2.7")["reverse"], "host.example.org.");
  EXPECT_EQ(Status("GET", "/ip/192.0.2.0/24/reverse/192.0.2.7"), 404);  // "/" not escaped
  EXPECT_EQ(Status("POST", "/ip/192.0.2.0%2F24/reverse",
                   R"({"ipReverse":"198.51.100.1","reverse":"x."})"),
            400);
  // A block that is not served answers 404, not an empty list.
  EXPECT_EQ(Status("GET", "/ip/203.0.113.0%2F24/reverse"), 404);
  Ok("DELETE", "/ip/192.0.2.7%2F32/reverse/192.0.2.7");
  EXPECT_EQ(Status("GET", "/ip/192.0.2.7%2F32/reverse/192.0.2.7"), 404);
}

// A PUT keeps what it leaves out and clears what it sends as null; a farm
// that goes takes its servers with it and leaves no frontend pointing at it.
TEST_F(ApiTest, TcpObjectUpdatesAndFarmDeletion) {
  const std::string lb = "/ipLoadbalancing/lb-1";
  const int64_t farm_id = Ok("POST", lb + "/tcp/farm",
                             R"({"zone":"gra","port":80,"displayName":"web","probe":{"type":"tcp"}})")["farmId"];
  const std::string farm = lb + "/tcp/farm/" + std::to_string(farm_id);
  // The probe is replaced as a whole, not merged: after {} its earlier type "tcp" is gone.
  // displayName is left out and so keeps "web".
  Ok("PUT", farm, R"({"port":null,"probe":{}})");
  Json held = Ok("GET", farm);
  EXPECT_TRUE(held["port"].is_null());
  EXPECT_EQ(held["displayName"], "web");
  EXPECT_EQ(held["probe"], Json::object());

  const int64_t server_id = Ok("POST", farm + "/server",
                               R"({"address":"10.0.0.5","chain":"c","displayName":"s","status":"active"})")["serverId"];
  const std::string server = farm + "/server/" + std::to_string(server_id);
  // status can't be cleared. The refused PUT also leaves it unchanged, as "active" is still read
  // back below.
  EXPECT_EQ(Status("PUT", server, R"({"status":null})"), 400);
  // Null has two effects here: chain and displayName become null, while weight and ssl go back to
  // their defaults.
  Ok("PUT", server, R"({"chain":null,"displayName":null,"weight":null,"ssl":null})");
  held = Ok("GET", server);
  EXPECT_TRUE(held["chain"].is_null());
  EXPECT_TRUE(held["displayName"].is_null());
  EXPECT_EQ(held["status"], "active");
  EXPECT_EQ(held["weight"], 1);  // the service's defaults
  EXPECT_EQ(held["ssl"], false);

  // The farm id is appended as a bare number: an id of 5 would end the body with
  // "defaultFarmId":5}.
  const int64_t frontend_id = Ok("POST", lb + "/tcp/frontend",
                                 R"({"port":"80","zone":"gra","displayName":"f","defaultFarmId":)" +
                                     std::to_string(farm_id) + "}")["frontendId"];
  const std::string frontend = lb + "/tcp/frontend/" + std::to_string(frontend_id);
  Ok("PUT", frontend, R"({"displayName":null})");
  EXPECT_TRUE(Ok("GET", frontend)["displayName"].is_null());
  // Cleared lists read as empty ones, a cleared farm as none.
  Ok("PUT", frontend, R"({"allowedSource":["192.0.2.0/24"],"dedicatedIpfo":["203.0.113.8/29"]})");
  // One list is cleared with [] and the other with null; both must read back as [].
  Ok("PUT", frontend, R"({"allowedSource":[],"dedicatedIpfo":null,"defaultFarmId":null})");
  held = Ok("GET", frontend);
  EXPECT_EQ(held["allowedSource"], Json::array());
  EXPECT_EQ(held["dedicatedIpfo"], Json::array());
  EXPECT_TRUE(held["defaultFarmId"].is_null());
  // The farm was cleared just above, so it is set again; otherwise the last check of this test
  // would pass without the deletion having done anything.
  Ok("PUT", frontend, R"({"defaultFarmId":)" + std::to_string(farm_id) + "}");

  // An IPv4-mapped IPv6 address is an IPv4 address, held dotted.
  const int64_t mapped = Ok("POST", farm + "/server", R"({"address":"::ffff:10.0.0.7","status":"active"})")["serverId"];
  EXPECT_EQ(Ok("GET", farm + "/server/" + std::to_string(mapped))["address"], "10.0.0.7");
  // Ports are 1..65535 (0 for none); a frontend's are a list of ports and
  // increasing ranges.
  EXPECT_EQ(Status("PUT", farm, R"({"port":65536})"), 400);
  EXPECT_EQ(Status("PUT", server, R"({"port":-1})"), 400);
  // The port inside a probe has the same upper limit as the farm's own.
  EXPECT_EQ(Status("PUT", farm, R"({"probe":{"type":"tcp","port":70000}})"), 400);
  // In order: zero, one past the maximum, a falling range, a name, and a list with nothing after
  // its comma.
  for (const char* port : {"0", "65536", "8100-8000", "http", "80,"}) {
    EXPECT_EQ(Status("PUT", frontend, std::string(R"({"port":")") + port + "\"}"), 400) << port;
  }
  // A space after a comma is accepted, and single ports and ranges may be mixed.
  Ok("PUT", frontend, R"({"port":"80, 443,8000-8100"})");

  // The frontend still points at the farm here, and that does not block the deletion.
  Ok("DELETE", farm);
  EXPECT_EQ(Status("GET", server), 404);
  EXPECT_TRUE(Ok("GET", frontend)["defaultFarmId"].is_null());
}

TEST_F(ApiTest, LoadBalancerConfigurationObjects) {
  const std::string lb = "/ipLoadbalancing/lb-1";
  EXPECT_EQ(Ok("GET", "/ipLoadbalancing"), Json::parse(R"(["lb-1"])"));
  EXPECT_EQ(Ok("GET", lb)["metricsToken"], "lb-token");
  // Nothing is pending at the start, so the counts at the end of the test come from its own calls.
  EXPECT_EQ(Ok("GET", lb + "/pendingChanges"), Json::array());

  // The same call with zone "gra" is accepted below; "sbg" is not.
  EXPECT_EQ(Status("POST", lb + "/tcp/farm", R"({"zone":"sbg","probe":{}})"), 400);
  EXPECT_EQ(Status("POST", lb + "/tcp/farm", R"({"zone":"gra","probe":{"interval":10}})"), 400);
  Json farm = Ok("POST", lb + "/tcp/farm",
                 R"({"zone":"gra","port":8080,"balance":"roundrobin","probe":{"type":"tcp"}})");
  std::string farm_path = lb + "/tcp/farm/" + std::to_string(farm["farmId"].get<int64_t>());
  Ok("PUT", farm_path, R"({"displayName":"web","probe":{}})");
  EXPECT_EQ(Ok("GET", farm_path)["displayName"], "web");

  // Servers take nulls for the optional fields and answer them as null.
  Json server = Ok("POST", farm_path + "/server",
                   R"({"address":"10.0.0.5","port":0,"proxyProtocolVersion":null,"chain":null,
                       "weight":1,"probe":false,"ssl":false,"backup":false,"status":"active"})");
  EXPECT_TRUE(server["serverId"].is_number_integer());
  // cookie was left out and chain was sent as null; both are answered as null.
  EXPECT_TRUE(server["cookie"].is_null());
  EXPECT_TRUE(server["chain"].is_null());
  // A plain IPv6 address is refused, unlike the IPv4-mapped one in the test above.
  EXPECT_EQ(Status("POST", farm_path + "/server", R"({"address":"fd00::1","status":"active"})"),
            400);
  // The status is case-sensitive: "Active" is not "active".
  EXPECT_EQ(Status("POST", farm_path + "/server", R"({"address":"10.0.0.6","status":"Active"})"),
            400);

  // A frontend's port is text, as it may hold a list; the number 80 is refused where "80" is
  // accepted.
  EXPECT_EQ(Status("POST", lb + "/tcp/frontend", R"({"port":80,"zone":"gra"})"), 400);
  EXPECT_EQ(Status("POST", lb + "/tcp/frontend",
                   R"({"port":"80","zone":"gra","allowedSource":["not-a-block"]})"),
            400);
  // No farm has the id 1, and a frontend may not name an unknown farm.
  EXPECT_EQ(Status("POST", lb + "/tcp/frontend",
                   R"({"port":"80","zone":"gra","defaultFarmId":1})"),
            400);
  Json frontend = Ok("POST", lb + "/tcp/frontend",
                     R"({"port":"80,443","zone":"gra","disabled":false,"ssl":false,
                         "defaultFarmId":)" + std::to_string(farm["farmId"].get<int64_t>()) + "}");
  EXPECT_EQ(frontend["allowedSource"], Json::array());
  EXPECT_TRUE(frontend["defaultSslId"].is_null());

  Json route = Ok("POST", lb + "/http/route", R"({"action":{"type":"reject","status":403}})");
  std::string route_path = lb + "/http/route/" + std::to_string(route["routeId"].get<int64_t>());
  EXPECT_EQ(route["action"]["type"], "reject");
  EXPECT_EQ(route["status"], "ok");
  // A farm action names a farm of the service; a status is one its action answers with.
  for (const char* refused : {R"({"action":{"type":"farm"}})",
                              R"({"action":{"type":"farm","target":"999"}})",
                              R"({"action":{"type":"redirect"}})",
                              R"({"action":{"type":"redirect","target":"https://x/","status":403}})",
                              R"({"action":{"type":"reject","status":301}})"}) {
    EXPECT_EQ(Status("POST", lb + "/http/route", refused), 400) << refused;
  }
  // A route action takes the farm id as text, so it is put in quotes, while defaultFarmId above
  // takes a number.
  Ok("POST", lb + "/http/route",
     R"({"action":{"type":"farm","target":")" + std::to_string(farm["farmId"].get<int64_t>()) +
         R"("}})");
  Json rule = Ok("POST", route_path + "/rule", R"({"field":"host","match":"is","pattern":"a"})");
  // The rule's answer carries the id of the route it was posted under.
  EXPECT_EQ(rule["routeId"], route["routeId"]);
  EXPECT_EQ(Status("POST", route_path + "/rule", R"({"field":"host","match":"IS"})"), 400);
  // A route id that is not a number answers 404, like an unknown one, and not 400.
  EXPECT_EQ(Status("GET", lb + "/http/route/abc/rule/1"), 404);
  Ok("DELETE", route_path + "/rule/" + std::to_string(rule["ruleId"].get<int64_t>()));
  Ok("DELETE", route_path);
  EXPECT_EQ(Status("GET", route_path), 404);

  Json pending = Ok("GET", lb + "/pendingChanges");
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0]["zone"], "all");
  // Four accepted calls touched zone gra: the farm's creation, its update, the server's creation
  // and the frontend's. Refused calls are not counted. Routes and rules have no zone and fall
  // under "all", whose number is not checked.
  EXPECT_EQ(pending[1], Json::parse(R"({"zone":"gra","number":4})"));
}

TEST_F(ApiTest, CloudRegionsAndPaymentMeans) {
  EXPECT_EQ(Ok("GET", "/cloud/project/p1/region"), Json::parse(R"(["GRA1","BHS3"])"));
  Json region = Ok("GET", "/cloud/project/p1/region/GRA1");
  EXPECT_EQ(region["name"], "GRA1");
  EXPECT_TRUE(region["services"].is_array());
  // An unknown region of a known project and an unknown project both answer 404.
  EXPECT_EQ(Status("GET", "/cloud/project/p1/region/XYZ9"), 404);
  EXPECT_EQ(Status("GET", "/cloud/project/p2/region"), 404);

  EXPECT_EQ(Ok("GET", "/me/paymentMean/bankAccount"), Json::parse("[1,2]"));
  EXPECT_EQ(Ok("GET", "/me/paymentMean/bankAccount?state=valid"), Json::parse("[1]"));
  EXPECT_EQ(Status("GET", "/me/paymentMean/bankAccount?state=bogus"), 400);
  EXPECT_EQ(Ok("GET", "/me/paymentMean/bankAccount/2")["description"], "Other");
  EXPECT_EQ(Ok("GET", "/me/paymentMean/creditCard"), Json::parse("[7]"));
  EXPECT_EQ(Status("GET", "/me/paymentMean/creditCard/8"), 404);
}

TEST(FixturesTest, ShippedDemoFixtureServesEveryFamily) {
  std::ifstream file(std::string(ZELT_SOURCE_DIR) + "/examples/sim/fixtures.json");
  // With exceptions off, a missing file or invalid JSON gives a discarded value, which the
  // is_object() check below turns into a plain test failure.
  Json fixtures = Json::parse(file, nullptr, false);
  ASSERT_TRUE(fixtures.is_object());
  auto sim = SimProcess::Start(fixtures);
  ASSERT_NE(sim, nullptr);
  // These must match an account in the shipped fixture, or the signed calls below would fail.
  Credentials demo{"demo-application-key", "demo-application-secret", "demo-consumer-key"};
  for (const char* path : {"/auth/currentCredential", "/domain/zone/example.com",
                           "/domain/zone/example.com/record", "/ip/192.0.2.0%2F24/reverse",
                           "/ipLoadbalancing/loadbalancer-demo01",
                           "/cloud/project/demo-project/region/GRA1", "/nexal/pn-demo/cloudProject",
                           "/me/paymentMean/bankAccount?state=valid",
                           "/me/paymentMean/creditCard"}) {
    // Reads only, so the paths don't depend on each other and each failure names its own path.
    HttpReply reply = sim->Api(demo, "GET", path);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
  }
}

TEST(FixturesTest, BrokenFixturesStopStartUp) {
  // Each fixture has a single fault: a key of the wrong type, a malformed block, an unknown fault
  // kind, and text where a number belongs.
  for (const char* broken : {R"({"accounts": [{"applicationKey": 5}]})",
                             R"({"ipBlocks": [{"block": "not-a-block"}]})",
                             R"({"faults": [{"kind": "unknown", "path": "/x"}]})",
                             R"({"settings": {"polls": "many"}})"}) {
    SCOPED_TRACE(broken);
    // Start returns null when the simulator does not come up, which is the expected result here.
    EXPECT_EQ(SimProcess::Start(Json::parse(broken)), nullptr);
  }
}

}  // namespace
}  // namespace zeltsim::testing

// Load-balancer services: TCP farms, servers and frontends, HTTP routes and
// rules, the pending changes they leave and the refresh tasks that apply them.
#include "api_test.h"

namespace zeltsim::testing {
namespace {

// With a refresh task already queued, as a service often has one.
class IpLoadbalancingTest : public ApiTest {
 protected:
  Json Fixtures() override {
    Json fixtures = BaseFixtures();
    fixtures["ipLoadbalancing"][0]["tasks"] =
        Json::parse(R"([{"id": 77, "action": "refreshIplb", "status": "todo"}])");
    return fixtures;
  }
};

// A PUT keeps what it leaves out and clears what it sends as null; a farm
// that goes takes its servers with it and leaves no frontend pointing at it.
TEST_F(IpLoadbalancingTest, TcpObjectUpdatesAndFarmDeletion) {
  const std::string lb = "/ipLoadbalancing/lb-1";
  const int64_t farm_id = Ok("POST", lb + "/tcp/farm",
                             R"({"zone":"gra","port":80,"displayName":"web","probe":{"type":"tcp"}})")["farmId"];
  const std::string farm = lb + "/tcp/farm/" + std::to_string(farm_id);
  Ok("PUT", farm, R"({"port":null,"probe":{}})");
  Json held = Ok("GET", farm);
  EXPECT_TRUE(held["port"].is_null());
  EXPECT_EQ(held["displayName"], "web");
  EXPECT_EQ(held["probe"], Json::object());

  const int64_t server_id = Ok("POST", farm + "/server",
                               R"({"address":"10.0.0.5","chain":"c","displayName":"s","status":"active"})")["serverId"];
  const std::string server = farm + "/server/" + std::to_string(server_id);
  EXPECT_EQ(Status("PUT", server, R"({"status":null})"), 400);
  Ok("PUT", server, R"({"chain":null,"displayName":null,"weight":null,"ssl":null})");
  held = Ok("GET", server);
  EXPECT_TRUE(held["chain"].is_null());
  EXPECT_TRUE(held["displayName"].is_null());
  EXPECT_EQ(held["status"], "active");
  EXPECT_EQ(held["weight"], 1);  // the service's defaults
  EXPECT_EQ(held["ssl"], false);

  const int64_t frontend_id = Ok("POST", lb + "/tcp/frontend",
                                 R"({"port":"80","zone":"gra","displayName":"f","defaultFarmId":)" +
                                     std::to_string(farm_id) + "}")["frontendId"];
  const std::string frontend = lb + "/tcp/frontend/" + std::to_string(frontend_id);
  Ok("PUT", frontend, R"({"displayName":null})");
  EXPECT_TRUE(Ok("GET", frontend)["displayName"].is_null());
  // Cleared lists read as empty ones, a cleared farm as none.
  Ok("PUT", frontend, R"({"allowedSource":["192.0.2.0/24"],"dedicatedIpfo":["203.0.113.8/29"]})");
  Ok("PUT", frontend, R"({"allowedSource":[],"dedicatedIpfo":null,"defaultFarmId":null})");
  held = Ok("GET", frontend);
  EXPECT_EQ(held["allowedSource"], Json::array());
  EXPECT_EQ(held["dedicatedIpfo"], Json::array());
  EXPECT_TRUE(held["defaultFarmId"].is_null());
  Ok("PUT", frontend, R"({"defaultFarmId":)" + std::to_string(farm_id) + "}");

  // An IPv4-mapped IPv6 address is an IPv4 address, held dotted.
  const int64_t mapped = Ok("POST", farm + "/server", R"({"address":"::ffff:10.0.0.7","status":"active"})")["serverId"];
  EXPECT_EQ(Ok("GET", farm + "/server/" + std::to_string(mapped))["address"], "10.0.0.7");
  // Ports are 1..65535 (0 for none); a frontend's are a list of ports and
  // increasing ranges.
  EXPECT_EQ(Status("PUT", farm, R"({"port":65536})"), 400);
  EXPECT_EQ(Status("PUT", server, R"({"port":-1})"), 400);
  EXPECT_EQ(Status("PUT", farm, R"({"probe":{"type":"tcp","port":70000}})"), 400);
  for (const char* port : {"0", "65536", "8100-8000", "http", "80,"}) {
    EXPECT_EQ(Status("PUT", frontend, std::string(R"({"port":")") + port + "\"}"), 400) << port;
  }
  Ok("PUT", frontend, R"({"port":"80, 443,8000-8100"})");

  Ok("DELETE", farm);
  EXPECT_EQ(Status("GET", server), 404);
  EXPECT_TRUE(Ok("GET", frontend)["defaultFarmId"].is_null());
}

TEST_F(IpLoadbalancingTest, ConfigurationObjectsAreCheckedAsTheApiChecksThem) {
  const std::string lb = "/ipLoadbalancing/lb-1";
  EXPECT_EQ(Ok("GET", "/ipLoadbalancing"), Json::parse(R"(["lb-1"])"));
  EXPECT_EQ(Ok("GET", lb)["metricsToken"], "lb-token");
  EXPECT_EQ(Ok("GET", lb + "/pendingChanges"), Json::array());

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
  EXPECT_TRUE(server["cookie"].is_null());
  EXPECT_TRUE(server["chain"].is_null());
  EXPECT_EQ(Status("POST", farm_path + "/server", R"({"address":"fd00::1","status":"active"})"),
            400);
  EXPECT_EQ(Status("POST", farm_path + "/server", R"({"address":"10.0.0.6","status":"Active"})"),
            400);

  EXPECT_EQ(Status("POST", lb + "/tcp/frontend", R"({"port":80,"zone":"gra"})"), 400);
  EXPECT_EQ(Status("POST", lb + "/tcp/frontend",
                   R"({"port":"80","zone":"gra","allowedSource":["not-a-block"]})"),
            400);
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
  Ok("POST", lb + "/http/route",
     R"({"action":{"type":"farm","target":")" + std::to_string(farm["farmId"].get<int64_t>()) +
         R"("}})");
  Json rule = Ok("POST", route_path + "/rule", R"({"field":"host","match":"is","pattern":"a"})");
  EXPECT_EQ(rule["routeId"], route["routeId"]);
  EXPECT_EQ(Status("POST", route_path + "/rule", R"({"field":"host","match":"IS"})"), 400);
  EXPECT_EQ(Status("GET", lb + "/http/route/abc/rule/1"), 404);
  Ok("DELETE", route_path + "/rule/" + std::to_string(rule["ruleId"].get<int64_t>()));
  Ok("DELETE", route_path);
  EXPECT_EQ(Status("GET", route_path), 404);

  Json pending = Ok("GET", lb + "/pendingChanges");
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0]["zone"], "all");
  EXPECT_EQ(pending[1], Json::parse(R"({"zone":"gra","number":4})"));
}

TEST_F(IpLoadbalancingTest, RefreshWaitsOutQueuedTasksAndAppliesPendingChanges) {
  const std::string lb = "/ipLoadbalancing/lb-1";
  // Listing tasks polls those listed: the queued task 77 moves on while a
  // client waits for both lists to come back empty, and is seen in each
  // state (todo as created and at its one poll, then doing).
  const std::string todo = lb + "/task?action=refreshIplb&status=todo";
  const std::string doing = lb + "/task?action=refreshIplb&status=doing";
  EXPECT_EQ(Ok("GET", todo), Json::parse("[77]"));
  EXPECT_EQ(Ok("GET", doing), Json::array());
  EXPECT_EQ(Ok("GET", todo), Json::parse("[77]"));
  EXPECT_EQ(Ok("GET", todo), Json::array());
  EXPECT_EQ(Ok("GET", doing), Json::parse("[77]"));
  EXPECT_EQ(Ok("GET", doing), Json::array());
  EXPECT_EQ(Ok("GET", lb + "/task/77")["status"], "done");

  Ok("POST", lb + "/tcp/farm", R"({"zone":"rbx"})");
  EXPECT_EQ(Ok("GET", lb + "/pendingChanges"), Json::parse(R"([{"number":1,"zone":"rbx"}])"));
  Json task = Ok("POST", lb + "/refresh");
  EXPECT_EQ(task["status"], "todo");
  EXPECT_EQ(task["action"], "refreshIplb");
  std::string task_path = lb + "/task/" + std::to_string(task["id"].get<int64_t>());
  EXPECT_EQ(Polls(task_path, 3), (States{"todo", "doing", "done"}));
  EXPECT_EQ(Ok("GET", lb + "/pendingChanges"), Json::array());
}

}  // namespace
}  // namespace zeltsim::testing

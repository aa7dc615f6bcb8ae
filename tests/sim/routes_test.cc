// Every path of the families' route tables reaches its handler, and no
// handler trips over the names of its path's parameters.
#include <map>
#include <string>
#include <vector>

#include "api_test.h"
#include "zelt-sim/api_routes.h"
#include "zelt-sim/text_util.h"

namespace zeltsim::testing {
namespace {

class RoutesTest : public ApiTest {
 protected:
  // The path of `pattern` with each "{name}" replaced by the object of that
  // name, looked up by family (the first segment) and name.
  std::string PathOf(const std::string& pattern) {
    std::vector<std::string> segments = SplitPath(pattern);
    std::string path;
    for (const std::string& segment : segments) {
      const bool param = segment.size() > 2 && segment.front() == '{';
      path += "/" + (param ? objects_[segments[0] + "/" + segment] : segment);
    }
    return path;
  }
  // Creates one object of each kind and records its id for PathOf.
  void CreateObjects() {
    const std::string lb = "/ipLoadbalancing/lb-1";
    auto id = [](const Json& answer, const char* key) {
      return answer[key].is_string() ? answer[key].get<std::string>()
                                     : std::to_string(answer[key].get<int64_t>());
    };
    objects_["ipLoadbalancing/{farmId}"] =
        id(Ok("POST", lb + "/tcp/farm", R"({"zone":"gra"})"), "farmId");
    objects_["ipLoadbalancing/{serverId}"] =
        id(Ok("POST", lb + "/tcp/farm/" + objects_["ipLoadbalancing/{farmId}"] + "/server",
              R"({"address":"10.0.0.5","status":"active"})"),
           "serverId");
    objects_["ipLoadbalancing/{frontendId}"] =
        id(Ok("POST", lb + "/tcp/frontend", R"({"port":"80","zone":"gra"})"), "frontendId");
    objects_["ipLoadbalancing/{routeId}"] =
        id(Ok("POST", lb + "/http/route", R"({"action":{"type":"reject"}})"), "routeId");
    objects_["ipLoadbalancing/{ruleId}"] =
        id(Ok("POST", lb + "/http/route/" + objects_["ipLoadbalancing/{routeId}"] + "/rule",
              R"({"field":"host","match":"is"})"),
           "ruleId");
    objects_["ipLoadbalancing/{id}"] = id(Ok("POST", lb + "/refresh"), "id");
    objects_["cloud/{networkId}"] =
        id(Ok("POST", "/cloud/project/p1/network/private", R"({"name":"n"})"), "id");
    objects_["cloud/{userId}"] = id(Ok("POST", "/cloud/project/p1/user"), "id");
    objects_["nexal/{taskId}"] =
        id(Ok("POST", "/nexal/pn-1/cloudProject", R"({"project":"p1"})"), "id");
  }

  // The fixture's objects; CreateObjects adds the others.
  std::map<std::string, std::string> objects_ = {
      {"domain/{zoneName}", "example.org"},
      {"domain/{id}", "12"},
      {"ip/{ip}", "192.0.2.0%2F24"},
      {"ip/{ipReverse}", "192.0.2.1"},
      {"ipLoadbalancing/{serviceName}", "lb-1"},
      {"cloud/{serviceName}", "p1"},
      {"cloud/{regionName}", "GRA1"},
      {"cloud/{subnetId}", "subnet-1"},
      {"nexal/{serviceName}", "pn-1"},
      {"nexal/{project}", "p1"},
      {"me/{id}", "1"},
  };
};

TEST_F(RoutesTest, EveryTablePathReachesItsHandler) {
  CreateObjects();
  // Deletions last, children before their parents.
  std::vector<ApiRoute> routes;
  std::vector<ApiRoute> deletions;
  for (const ApiRoute& route : AllApiRoutes()) {
    (std::string(route.method) == "DELETE" ? deletions : routes).push_back(route);
  }
  routes.insert(routes.end(), deletions.rbegin(), deletions.rend());
  for (const ApiRoute& route : routes) {
    const std::string path = PathOf(route.path);
    SCOPED_TRACE(std::string(route.method) + " " + path);
    HttpReply reply = Call(route.method, path, "{}");
    EXPECT_NE(reply.status, 500) << reply.body;
    EXPECT_NE(reply.status, 405) << reply.body;
    EXPECT_EQ(reply.body.find("invalid (or empty) URL"), std::string::npos) << reply.body;
  }
}

}  // namespace
}  // namespace zeltsim::testing

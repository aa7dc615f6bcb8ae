// The lists of a load-balancer service's objects (`terraform query`) against
// zelt-sim: what each lists and how its results are named, the limit, and
// API errors as the listing's error.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "iploadbalancing_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Json;

// Runs list queries for farms, servers, frontends and routes against seeded objects and compares
// the text of each result. In the first test a row names a type, a configuration and a limit; List
// turns these into strings, and a listing that fails gives a single string starting with "error:
// ". The second test makes one read fail partway, to show that such a failure ends the listing
// instead of being skipped.
class LbListTest : public testing::LbSimTest {};

TEST_F(LbListTest, ListsEachKindOfObject) {
  const std::string farm = MadeId("/tcp/farm", {{"zone", "gra"}, {"displayName", "web"}}, "farmId");
  // This farm has no display name, which its result shows as an empty name: two spaces stand
  // between the id and "(tcp, gra)".
  const std::string other = MadeId("/tcp/farm", {{"zone", "gra"}}, "farmId");
  const std::string server = MadeId("/tcp/farm/" + farm + "/server",
                                    {{"address", "192.0.2.20"}, {"port", 8080}, {"status", "active"}, {"displayName", "s1"}},
                                    "serverId");
  const std::string frontend =
      MadeId("/tcp/frontend", {{"zone", "gra"}, {"port", "80,443"}, {"displayName", "front"}}, "frontendId");
  const std::string route =
      MadeId("/http/route", {{"displayName", "deny"}, {"weight", 2}, {"action", {{"type", "reject"}}}}, "routeId");
  const Json service = {{"service_name", "lb-1"}};
  const struct {
    const char* type;
    Json config;
    // Upper bound on the number of results: two farms exist, and a limit of 1 wants only the first
    // one made.
    int64_t limit;
    std::vector<std::string> want;
  } cases[] = {
      {testing::kFarmType, service, 100,
       {"farm " + farm + " web (tcp, gra) {\"id\":\"" + farm + "\",\"service_name\":\"lb-1\"}",
        "farm " + other + "  (tcp, gra) {\"id\":\"" + other + "\",\"service_name\":\"lb-1\"}"}},
      {testing::kFarmType, service, 1,
       {"farm " + farm + " web (tcp, gra) {\"id\":\"" + farm + "\",\"service_name\":\"lb-1\"}"}},
      {testing::kServerType, {{"service_name", "lb-1"}, {"farm_id", std::stoi(farm)}}, 100,
       {"server " + server + " s1 (192.0.2.20:8080) {\"farm_id\":" + farm + ",\"id\":\"" + server +
        "\",\"service_name\":\"lb-1\"}"}},
      {testing::kServerType, {{"service_name", "lb-1"}, {"farm_id", std::stoi(other)}}, 100, {}},
      {testing::kFrontendType, service, 100,
       {"frontend " + frontend + " front (port 80,443, gra) {\"id\":\"" + frontend + "\",\"service_name\":\"lb-1\"}"}},
      {testing::kRouteType, service, 100,
       {"route " + route + " deny (weight 2) {\"id\":\"" + route + "\",\"service_name\":\"lb-1\"}"}},
      {testing::kFarmType, {{"service_name", "lb-9"}}, 100,
       {"error: Error listing /ipLoadbalancing/lb-9/tcp/farm: Error 404: \"This service does not exist: lb-9\""}},
      {testing::kServerType, {{"service_name", "lb-1"}, {"farm_id", 999}}, 100,
       {"error: Error listing /ipLoadbalancing/lb-1/tcp/farm/999/server: Error 404: "
        "\"The requested object (farm 999) does not exist\""}},
  };
  // The rows only read, so one set of objects serves them all. An existing farm without servers
  // lists nothing, while the unknown farm 999 gives a 404 error. ElementsAreArray checks the order
  // of the results too.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.config.dump());
    EXPECT_THAT(List(c.type, c.config, c.limit), ElementsAreArray(c.want));
  }
}

TEST_F(LbListTest, AFailedReadEndsTheListing) {
  const std::string farm = MadeId("/tcp/farm", {{"zone", "gra"}}, "farmId");
  MadeId("/tcp/farm", {{"zone", "gra"}}, "farmId");
  // The fault hits only the first farm's own path. The second farm could still be read, yet the
  // error is the one result wanted.
  AddFault(Fails("GET", "/tcp/farm/" + farm));
  EXPECT_THAT(List(testing::kFarmType, {{"service_name", "lb-1"}}),
              ElementsAre("error: calling /ipLoadbalancing/lb-1/tcp/farm/" + farm + ":\n\t Error 500: \"boom\""));
}

}  // namespace
}  // namespace zelt

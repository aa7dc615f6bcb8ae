// The load balancer's plan-time checks: values the API refuses whatever
// else an object holds fail when the configuration is validated, on the
// attribute that holds them, before any call; their neighbours pass.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "iploadbalancing_test_support.h"

namespace zelt {
namespace {

using ::testing::HasSubstr;
using testing::Json;

// Validates configurations row by row, without creating an object. A row takes the base
// configuration of its type, overlays one changed attribute, and names the error text and the
// attribute that must carry it, or leaves both empty when the value must pass. Where a limit
// matters, rows sit on both sides of it, such as port 65535 against 65536. A new fixture per row
// keeps one validation from affecting the next.
class LbPlanChecksTest : public testing::LbSimTest {};

TEST_F(LbPlanChecksTest, ValuesTheApiAlwaysRefusesFailOnTheirAttribute) {
  const Json farm = {{"service_name", "lb-1"}, {"zone", "gra"}};
  // Farm 7 is never made: the base only needs an id above 0, because a server must have a farm and
  // 0 does not count as "none" here.
  const Json server = {{"service_name", "lb-1"}, {"farm_id", 7}, {"address", "192.0.2.1"},
                       {"status", "active"}};
  const Json frontend = {{"service_name", "lb-1"}, {"port", "80"}, {"zone", "gra"}};
  const Json route = {{"service_name", "lb-1"}, {"action", Json::array({{{"type", "reject"}}})}};
  const Json rule = {{"service_name", "lb-1"}, {"route_id", "12"}, {"field", "host"},
                     {"match", "is"}};
  // The probe is a list holding one object, so its port sits below the attribute.
  auto probe = [&](const Json& port) {
    return Json{{"probe", Json::array({{{"type", "tcp"}, {"port", port}}})}};
  };
  auto action = [&](const char* type) {
    return Json{{"action", Json::array({{{"type", type}}})}};
  };
  const std::string port_error = " is not a port number: 1..65535, or 0 for none";
  // Starts with the closing quote, because a frontend's port is text and the message quotes it:
  // "Value \"0" plus this reads Value "0" is not a port. The numeric ports are reported without
  // quotes.
  const std::string frontend_port_error =
      "\" is not a port (1..65535), a range of ports (\"8000-8100\") or a comma-separated list "
      "of them";
  struct Case {
    const char* type;
    Json config;
    Json change;
    std::string error;  // empty: valid
    std::string attribute;  // the first step of the error's path
  };
  // Zero passes for a farm's port but is refused for a frontend's. In a frontend's list a space
  // after a comma passes, while a trailing comma or a range that runs downwards, such as
  // 8100-8000, does not.
  const std::vector<Case> cases = {
      {testing::kFarmType, farm, {{"port", 65536}}, "Value 65536" + port_error, "port"},
      {testing::kFarmType, farm, {{"port", -1}}, "Value -1" + port_error, "port"},
      {testing::kFarmType, farm, {{"port", 65535}}, "", ""},
      {testing::kFarmType, farm, {{"port", 0}}, "", ""},
      {testing::kFarmType, farm, probe(70000), "Value 70000" + port_error, "probe"},
      {testing::kFarmType, farm, {{"nexal_network_id", -3}},
       "Value -3 is not an id: a positive number, or 0 for none", "nexal_network_id"},
      {testing::kServerType, server, {{"farm_id", 0}}, "Value 0 is not an id: a positive number",
       "farm_id"},
      {testing::kServerType, server, {{"port", 99999}}, "Value 99999" + port_error, "port"},
      {testing::kFrontendType, frontend, {{"port", "80,443, 8000-8100"}}, "", ""},
      {testing::kFrontendType, frontend, {{"port", "65535"}}, "", ""},
      {testing::kFrontendType, frontend, {{"port", "0"}}, "Value \"0" + frontend_port_error,
       "port"},
      {testing::kFrontendType, frontend, {{"port", "8100-8000"}},
       "Value \"8100-8000" + frontend_port_error, "port"},
      {testing::kFrontendType, frontend, {{"port", "http"}}, "Value \"http" + frontend_port_error,
       "port"},
      {testing::kFrontendType, frontend, {{"port", "80,"}}, "Value \"80," + frontend_port_error,
       "port"},
      {testing::kFrontendType, frontend, {{"default_farm_id", -1}},
       "Value -1 is not an id: a positive number, or 0 for none", "default_farm_id"},
      {testing::kFrontendType, frontend, {{"default_ssl_id", -2}},
       "Value -2 is not an id: a positive number, or 0 for none", "default_ssl_id"},
      {testing::kRouteType, route, action("forward"),
       "Value forward is not among valid values ([farm redirect reject])", "action"},
      {testing::kRouteType, route, {{"frontend_id", -1}},
       "Value -1 is not an id: a positive number, or 0 for none", "frontend_id"},
      {testing::kRuleType, rule, {{"route_id", "0"}},
       "Value \"0\" is not an id: a positive decimal number", "route_id"},
      {testing::kRuleType, rule, {{"route_id", "12a"}},
       "Value \"12a\" is not an id: a positive decimal number", "route_id"},
  };
  for (const Case& c : cases) {
    Json config = c.config;
    // Replaces whole top-level members: the action from the change takes the place of the base's
    // list, so a route row still has one action, not two.
    config.update(c.change);
    SCOPED_TRACE(std::string(c.type) + " " + c.change.dump());
    auto f = NewFixture(c.type);
    auto validated = f->Validate(config);
    if (c.error.empty()) {
      EXPECT_TRUE(validated.ok()) << validated.error();
      continue;
    }
    EXPECT_THAT(validated.error(), HasSubstr(c.error));
    // Both ASSERTs stop the test before front() is called on an empty container, which would be
    // undefined behaviour.
    ASSERT_FALSE(validated.diagnostics.empty());
    ASSERT_FALSE(validated.diagnostics.front().path.empty());
    // Only the first step is compared: for a probe port of 70000 it is "probe", not the nested
    // "port".
    EXPECT_EQ(validated.diagnostics.front().path.front().name, c.attribute);
  }
}

}  // namespace
}  // namespace zelt

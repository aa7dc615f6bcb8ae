// Public cloud: regions, private networks and their subnets, and users.
// Asynchronous objects advance one state per poll (settings.polls = 1 sees
// each pending state once), so these sequences are exact and need no
// waiting.
#include "api_test.h"

namespace zeltsim::testing {
namespace {

// Each test creates objects over the API and then polls their paths, comparing the exact list of
// states seen. A GET is what moves an object on, so the number and order of reads matter: an extra
// read between creation and the Polls call would shift the sequence. A deleted object follows the
// same scheme, readable in its deleting state before it turns into a 404.
class CloudTest : public ApiTest {};

TEST_F(CloudTest, RegionsOfAProject) {
  EXPECT_EQ(Ok("GET", "/cloud/project/p1/region"), Json::parse(R"(["GRA1","BHS3"])"));
  Json region = Ok("GET", "/cloud/project/p1/region/GRA1");
  EXPECT_EQ(region["name"], "GRA1");
  EXPECT_TRUE(region["services"].is_array());
  EXPECT_EQ(Status("GET", "/cloud/project/p1/region/XYZ9"), 404);
  EXPECT_EQ(Status("GET", "/cloud/project/p2/region"), 404);
}

TEST_F(CloudTest, PrivateNetworkBuildsThenDeletesAway) {
  const std::string networks = "/cloud/project/p1/network/private";
  Json created =
      Ok("POST", networks, R"({"serviceName":"p1","vlanId":7,"name":"back","regions":null})");
  EXPECT_EQ(created["status"], "BUILDING");
  EXPECT_EQ(created["regions"].size(), 2u);  // no list: every region of the project
  // Network ids are JSON strings, unlike the numeric user ids further down, so this one goes into
  // the path as it is.
  std::string path = networks + "/" + created["id"].get<std::string>();

  const std::string subnet_body = R"({"serviceName":"p1","networkId":"x","dhcp":true,
      "noGateway":false,"start":"10.0.0.2","end":"10.0.0.200","network":"10.0.0.0/24",
      "region":"GRA1"})";
  EXPECT_EQ(Status("POST", path + "/subnet", subnet_body), 400);  // not ready

  // The answer to the creation does not count as a poll: BUILDING is seen once more here before
  // ACTIVE. The subnet refused above is accepted after this point.
  EXPECT_EQ(Polls(path, 2), (States{"BUILDING", "ACTIVE"}));
  EXPECT_EQ(Ok("GET", path)["regions"][0]["status"], "ACTIVE");

  Json subnet = Ok("POST", path + "/subnet", subnet_body);
  EXPECT_EQ(subnet["gatewayIp"], "10.0.0.1");
  EXPECT_EQ(subnet["cidr"], "10.0.0.0/24");
  EXPECT_EQ(subnet["ipPools"][0]["start"], "10.0.0.2");
  EXPECT_EQ(Ok("GET", path + "/subnet").size(), 1u);
  Ok("DELETE", path + "/subnet/" + subnet["id"].get<std::string>());

  Ok("PUT", path, R"({"name":"renamed"})");
  Ok("DELETE", path);
  EXPECT_EQ(Polls(path, 2), (States{"DELETING", "404"}));
}

TEST_F(CloudTest, WithZeroPollsTheEndStateIsSeenAtOnce) {
  // Set before the network is created, so that both its creation and its deletion skip their
  // pending states.
  ASSERT_EQ(sim_->Control("PUT", "/_sim/settings", R"({"polls":0})").status, 200);
  Json created = Ok("POST", "/cloud/project/p1/network/private", R"({"name":"n","vlanId":0})");
  std::string path = "/cloud/project/p1/network/private/" + created["id"].get<std::string>();
  EXPECT_EQ(Polls(path, 1), (States{"ACTIVE"}));
  Ok("DELETE", path);
  EXPECT_EQ(Polls(path, 1), (States{"404"}));
}

TEST_F(CloudTest, UserShowsItsPasswordOnlyOnceAndServesItsOpenrc) {
  Json created = Ok("POST", "/cloud/project/p1/user", R"({"serviceName":"p1","description":"ci"})");
  EXPECT_EQ(created["status"], "creating");
  ASSERT_TRUE(created["password"].is_string());
  EXPECT_FALSE(created["password"].get<std::string>().empty());
  std::string path = "/cloud/project/p1/user/" + std::to_string(created["id"].get<int64_t>());

  EXPECT_EQ(Polls(path, 2), (States{"creating", "ok"}));
  Json read = Ok("GET", path);
  // The password is in the creation answer alone; a caller that does not keep it cannot read it
  // back.
  EXPECT_TRUE(read["password"].is_null());
  EXPECT_EQ(read["username"], created["username"]);

  std::string script = Ok("GET", path + "/openrc?region=to_be_overriden")["content"];
  EXPECT_NE(script.find("export OS_AUTH_URL="), std::string::npos);
  EXPECT_NE(script.find("export OS_TENANT_ID="), std::string::npos);
  EXPECT_NE(script.find("export OS_TENANT_NAME=\""), std::string::npos);
  // The closing quote is left out of the searched text, so the script's value need only begin with
  // the username.
  EXPECT_NE(script.find("export OS_USERNAME=\"" + created["username"].get<std::string>()),
            std::string::npos);
  // The region parameter is required, though the call above shows that it need not name a real
  // region.
  EXPECT_EQ(Status("GET", path + "/openrc"), 400);

  Ok("DELETE", path);
  EXPECT_EQ(Polls(path, 2), (States{"deleting", "404"}));
}

}  // namespace
}  // namespace zeltsim::testing

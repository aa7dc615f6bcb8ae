// Asynchronous objects and tasks advance one state per poll (with
// settings.polls = 1 each pending state is seen once), so these sequences
// are exact and need no waiting.
#include <gtest/gtest.h>

#include "sim_harness.h"

namespace zeltsim::testing {
namespace {

// Follows networks, users and tasks of a running zelt-sim from state to state. Each test first
// calls Start, which launches a fresh process with the wanted number of polls, then creates
// objects through Ok and watches them with Polls. Reading a pending object also moves it on, so a
// GET added to or removed from a test can shift the states expected after it. The process belongs
// to sim_ and stops when the test object is destroyed.
class LifecycleTest : public ::testing::Test {
 protected:
  // The poll count is part of the fixtures handed over at launch, so each test passes its own
  // value here instead of sharing a SetUp.
  void Start(int polls) {
    Json fixtures = BaseFixtures();
    fixtures["settings"]["polls"] = polls;
    fixtures["ipLoadbalancing"][0]["tasks"] =
        Json::parse(R"([{"id": 77, "action": "refreshIplb", "status": "todo"}])");
    sim_ = SimProcess::Start(fixtures);
    ASSERT_NE(sim_, nullptr);
  }
  // A wrong status is recorded without ending the test, and an empty body comes back as a null
  // Json, so callers can ignore the result of a PUT or DELETE.
  Json Ok(const std::string& method, const std::string& path, const std::string& body = "") {
    HttpReply reply = sim_->Api(creds_, method, path, body);
    EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body;
    return reply.body.empty() ? Json() : reply.json();
  }
  // The status field of each of `n` GETs of `path`; "404" once it is gone.
  std::vector<std::string> Polls(const std::string& path, int n) {
    std::vector<std::string> seen;
    // Every pass is a real GET and counts as a poll. With one poll per state, n = 2 on a new
    // network gives BUILDING, then ACTIVE.
    for (int i = 0; i < n; ++i) {
      HttpReply reply = sim_->Api(creds_, "GET", path);
      seen.push_back(reply.status == 404 ? "404" : reply.json()["status"].get<std::string>());
    }
    return seen;
  }
  using States = std::vector<std::string>;
  std::unique_ptr<SimProcess> sim_;
  Credentials creds_ = BaseCredentials();
};

TEST_F(LifecycleTest, PrivateNetworkBuildsThenDeletesAway) {
  Start(1);
  const std::string networks = "/cloud/project/p1/network/private";
  Json created =
      Ok("POST", networks, R"({"serviceName":"p1","vlanId":7,"name":"back","regions":null})");
  // The answer to the POST does not use up the poll: BUILDING shows here and once more in the
  // first GET below.
  EXPECT_EQ(created["status"], "BUILDING");
  EXPECT_EQ(created["regions"].size(), 2u);  // no list: every region of the project
  std::string path = networks + "/" + created["id"].get<std::string>();

  const std::string subnet_body = R"({"serviceName":"p1","networkId":"x","dhcp":true,
      "noGateway":false,"start":"10.0.0.2","end":"10.0.0.200","network":"10.0.0.0/24",
      "region":"GRA1"})";
  // The refused POST must leave the network's state alone, since the next GET still has to find
  // BUILDING.
  EXPECT_EQ(sim_->Api(creds_, "POST", path + "/subnet", subnet_body).status, 400);  // not ready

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

// With no pending polls the first GET after a change already shows its result: ACTIVE after the
// POST, 404 after the DELETE. The body also leaves out serviceName and regions, which must be
// accepted.
TEST_F(LifecycleTest, WithZeroPollsTheEndStateIsSeenAtOnce) {
  Start(0);
  Json created = Ok("POST", "/cloud/project/p1/network/private", R"({"name":"n","vlanId":0})");
  std::string path = "/cloud/project/p1/network/private/" + created["id"].get<std::string>();
  EXPECT_EQ(Polls(path, 1), (States{"ACTIVE"}));
  Ok("DELETE", path);
  EXPECT_EQ(Polls(path, 1), (States{"404"}));
}

TEST_F(LifecycleTest, CloudUserShowsItsPasswordOnlyOnceAndServesItsOpenrc) {
  Start(1);
  Json created = Ok("POST", "/cloud/project/p1/user", R"({"serviceName":"p1","description":"ci"})");
  EXPECT_EQ(created["status"], "creating");
  ASSERT_TRUE(created["password"].is_string());
  EXPECT_FALSE(created["password"].get<std::string>().empty());
  // User ids are numbers and need to_string, whereas network and subnet ids are read as strings.
  std::string path = "/cloud/project/p1/user/" + std::to_string(created["id"].get<int64_t>());

  EXPECT_EQ(Polls(path, 2), (States{"creating", "ok"}));
  Json read = Ok("GET", path);
  // The creation answer is the one place where the password appears; a later read has the key's
  // value as null.
  EXPECT_TRUE(read["password"].is_null());
  EXPECT_EQ(read["username"], created["username"]);

  std::string script = Ok("GET", path + "/openrc?region=to_be_overriden")["content"];
  EXPECT_NE(script.find("export OS_AUTH_URL="), std::string::npos);
  EXPECT_NE(script.find("export OS_TENANT_ID="), std::string::npos);
  EXPECT_NE(script.find("export OS_TENANT_NAME=\""), std::string::npos);
  // The search text stops before the closing quote, so it pins how the value starts but not what
  // follows the name.
  EXPECT_NE(script.find("export OS_USERNAME=\"" + created["username"].get<std::string>()),
            std::string::npos);
  // The region parameter is required: the same path without it is refused.
  EXPECT_EQ(sim_->Api(creds_, "GET", path + "/openrc").status, 400);

  Ok("DELETE", path);
  EXPECT_EQ(Polls(path, 2), (States{"deleting", "404"}));
}

TEST_F(LifecycleTest, NexalTasksRunToCompletionThenDisappear) {
  Start(1);
  const std::string attachment = "/nexal/pn-1/cloudProject/p1";
  EXPECT_EQ(sim_->Api(creds_, "GET", attachment).status, 404);
  Json task = Ok("POST", "/nexal/pn-1/cloudProject", R"({"project":"p1"})");
  EXPECT_EQ(task["status"], "init");
  EXPECT_TRUE(task.contains("TodoDate"));
  std::string task_path = "/nexal/pn-1/task/" + std::to_string(task["id"].get<int64_t>());
  // One change of an attachment at a time.
  EXPECT_EQ(sim_->Api(creds_, "POST", "/nexal/pn-1/cloudProject", R"({"project":"p1"})").status,
            409);

  // The five reads of this task are split after the third, so that the attachment can be checked
  // while the task is still unfinished. Reading the attachment does not advance the task, which is
  // completed at its next poll.
  EXPECT_EQ(Polls(task_path, 3), (States{"init", "todo", "doing"}));
  EXPECT_EQ(sim_->Api(creds_, "GET", attachment).status, 404);  // not attached before completion
  EXPECT_EQ(Polls(task_path, 2), (States{"completed", "404"}));
  EXPECT_EQ(Ok("GET", attachment), Json::parse(R"({"nexal":"pn-1","project":"p1"})"));
  // The same 409 as during the task, now because p1 is already attached.
  EXPECT_EQ(sim_->Api(creds_, "POST", "/nexal/pn-1/cloudProject", R"({"project":"p1"})").status,
            409);

  Json detach = Ok("DELETE", attachment);
  std::string detach_path = "/nexal/pn-1/task/" + std::to_string(detach["id"].get<int64_t>());
  // A second detach is refused while the first is under way, just as with attaching.
  EXPECT_EQ(sim_->Api(creds_, "DELETE", attachment).status, 409);
  EXPECT_EQ(Polls(detach_path, 5), (States{"init", "todo", "doing", "completed", "404"}));
  EXPECT_EQ(sim_->Api(creds_, "GET", attachment).status, 404);
}

TEST_F(LifecycleTest, LoadBalancerRefreshWaitsOutQueuedTasksAndAppliesPendingChanges) {
  Start(1);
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
  // A finished load balancer task stays readable by its id, unlike a nexal task, which turns into
  // 404 after completed.
  EXPECT_EQ(Ok("GET", lb + "/task/77")["status"], "done");

  Ok("POST", lb + "/tcp/farm", R"({"zone":"rbx"})");
  // The farm was created in rbx, so that zone alone has a pending change, although lb-1 also
  // covers gra.
  EXPECT_EQ(Ok("GET", lb + "/pendingChanges"), Json::parse(R"([{"number":1,"zone":"rbx"}])"));
  Json task = Ok("POST", lb + "/refresh");
  EXPECT_EQ(task["status"], "todo");
  EXPECT_EQ(task["action"], "refreshIplb");
  std::string task_path = lb + "/task/" + std::to_string(task["id"].get<int64_t>());
  EXPECT_EQ(Polls(task_path, 3), (States{"todo", "doing", "done"}));
  // Once the refresh is done nothing is pending any more, which shows that the task took up the
  // farm's change.
  EXPECT_EQ(Ok("GET", lb + "/pendingChanges"), Json::array());
}

}  // namespace
}  // namespace zeltsim::testing

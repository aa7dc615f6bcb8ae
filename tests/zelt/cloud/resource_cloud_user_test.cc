// zelt_cloud_user against zelt-sim, driven like the host drives it; every
// wait runs on the fixture's virtual clock.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Json;
using namespace std::chrono_literals;

constexpr char kType[] = "zelt_cloud_user";
constexpr char kUsers[] = "/cloud/project/p1/user";

class CloudUserTest : public testing::CloudSimTest {
 protected:
  static Json Runner() { return {{"project_id", "p1"}, {"description", "ci runner"}}; }
  static std::string UserPath(const std::string& id) { return std::string(kUsers) + "/" + id; }
  static std::string OpenrcPath(const std::string& id) {
    return UserPath(id) + "/openrc?region=to_be_overriden";
  }
  // What the simulator's credentials script gives for `username`, whole
  // with its "-".
  static Json Openrc(const std::string& username) {
    return {{"OS_AUTH_URL", "https://auth.cloud.zelt.com/v3/"},
            {"OS_TENANT_ID", kTenantId},
            {"OS_TENANT_NAME", kTenantName},
            {"OS_USERNAME", username}};
  }
  // A user of p1 made by another client and already "ok"; the journal is
  // cleared afterwards.
  static std::string MadeUser() {
    const std::string id = std::to_string(Api("POST", kUsers, {{"description", "ci runner"}}).value("id", 0));
    for (int poll = 0; poll < 5 && Api("GET", UserPath(id)).value("status", "") != "ok"; ++poll) {
    }
    ClearJournal();
    return id;
  }
  // A fixture recording user `id` as created earlier, password included.
  static std::unique_ptr<framework::Fixture> Recorded(const std::string& id) {
    auto f = NewFixture(kType);
    Json stored = Runner();
    stored.update({{"id", id}, {"password", "the-password"}, {"status", "ok"}});
    f->SetState(stored);
    return f;
  }
  static void ExpectNoLineShows(const framework::Fixture& f, const std::string& secret) {
    ASSERT_FALSE(secret.empty());
    for (const std::string& line : f.logs()) EXPECT_THAT(line, Not(HasSubstr(secret)));
  }
};

// The password comes from the creation answer only: recorded once, never
// logged, and left alone by later reads.
TEST_F(CloudUserTest, CreateWaitsAndKeepsThePasswordOfTheCreationAnswer) {
  struct Case {
    std::string name;
    Json config;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"description", Runner(), R"({"serviceName":"p1","description":"ci runner"})"},
      {"no description", {{"project_id", "p1"}}, R"({"serviceName":"p1","description":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    auto f = NewFixture(kType);
    auto created = f->Create(c.config);
    ASSERT_TRUE(created.ok()) << created.error();
    const std::string id = created.state["id"];
    EXPECT_THAT(Calls(), ElementsAre(std::string("POST ") + kUsers + " " + c.body, "GET " + UserPath(id),
                                     "GET " + UserPath(id), "GET " + OpenrcPath(id)));
    EXPECT_EQ(f->clock().Elapsed(), 13s);
    const std::string password = created.state["password"];
    EXPECT_EQ(password.size(), 32u);
    EXPECT_EQ(created.state["status"], "creating");  // as the creation answered
    const std::string username = created.state["username"];
    EXPECT_THAT(username, StartsWith("user-"));
    EXPECT_EQ(created.state["openstack_rc"], Openrc(username));
    const std::string description = c.config.value("description", "");
    EXPECT_TRUE(f->Logged("[DEBUG] Will create public cloud user: UserOpts[projectId: p1, description:" +
                          description + "]"));
    EXPECT_TRUE(f->Logged("[DEBUG] Waiting for User UserResponse[Id: " + id + ", Username: user-"));
    EXPECT_TRUE(f->Logged("[DEBUG] Pending User: UserResponse[Id: " + id));
    EXPECT_TRUE(f->Logged("[DEBUG] Will read public cloud user openstack rc for project: p1, id: " + id));

    auto refreshed = f->Refresh();
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_EQ(refreshed.state["status"], "ok");
    EXPECT_EQ(refreshed.state["password"], password);
    EXPECT_EQ(refreshed.state["openstack_rc"], Openrc(username));
    EXPECT_EQ(f->Plan(c.config).planned, f->state());
    ExpectNoLineShows(*f, password);
  }
}

// Once the POST has answered, the user exists: a create that fails later is
// recorded with its id and project, so the host taints it and can refresh
// and destroy it, and never with a password.
TEST_F(CloudUserTest, FailedCreateRecordsTheUserWithoutItsPassword) {
  struct Case {
    std::string name;
    Json fault;
    std::string error;  // with "{id}" for the user's id
    Json timeouts = nullptr;
  };
  const std::string waiting = "waiting for user (UserOpts[projectId: p1, description:ci runner]): ";
  const std::vector<Case> cases = {
      {"stuck creating", {{"kind", "stuck"}, {"method", "GET"}, {"path", std::string(kUsers) + "/*"}},
       waiting + "timeout while waiting for state to become 'ok' (last state: 'creating', timeout: "
                 "10m0s): raise timeouts.create of zelt_cloud_user to wait longer"},
      {"stuck past its own timeout", {{"kind", "stuck"}, {"method", "GET"}, {"path", std::string(kUsers) + "/*"}},
       waiting + "timeout while waiting for state to become 'ok' (last state: 'creating', timeout: "
                 "30s): raise timeouts.create of zelt_cloud_user to wait longer",
       {{"create", "30s"}}},
      {"failed", {{"kind", "stuck"}, {"state", "error"}, {"method", "GET"}, {"path", std::string(kUsers) + "/*"}},
       waiting + "unexpected state 'error', wanted target 'ok'. last error: %!s(<nil>)"},
      {"credentials refused",
       {{"kind", "status"}, {"status", 500}, {"message", "boom"}, {"path", std::string(kUsers) + "/*/openrc"}},
       "Creating openstack creds for user {id}: calling Get /cloud/project/p1/user/{id}/openrc?region="
       "to_be_overriden:\n\t \"Error 500: \\\"boom\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    AddFault(c.fault);
    auto f = NewFixture(kType);
    Json config = Runner();
    if (!c.timeouts.is_null()) config["timeouts"] = c.timeouts;
    auto created = f->Create(config);
    ASSERT_TRUE(created.state.is_object());
    const std::string id = created.state["id"];
    EXPECT_EQ(created.error(), WithId(c.error, id));
    if (!c.timeouts.is_null()) {
      EXPECT_EQ(f->clock().Elapsed(), 30s);
    }
    EXPECT_EQ(created.state["project_id"], "p1");
    EXPECT_TRUE(created.state["password"].is_null());

    ASSERT_EQ(sim().Control("DELETE", "/_sim/faults").status, 200);
    auto destroyed = f->Destroy();
    EXPECT_TRUE(destroyed.ok()) << destroyed.error();
    EXPECT_EQ(BodiesOf("DELETE", UserPath(id)).size(), 1u);
  }
}

// Only a 404 means the user is gone. Any other failure, of the user's read
// or of its credentials script, keeps everything recorded.
TEST_F(CloudUserTest, RefreshReadsTheCredentialsScript) {
  struct Case {
    std::string name;
    Json fault;
    std::string error;  // empty: no error; with "{id}" for the user's id
    Json openrc;        // after a refresh without error; null: dropped
  };
  auto answer = [](const std::string& body) {
    return Json{{"kind", "malformed"}, {"method", "GET"}, {"path", std::string(kUsers) + "/*"},
                {"body", body}};
  };
  auto script = [](const std::string& content) {
    return Json{{"kind", "malformed"},
                {"path", std::string(kUsers) + "/*/openrc"},
                {"body", Json{{"content", content}}.dump()}};
  };
  const std::string full =
      "export OS_AUTH_URL=\"https://a.example/v3\"\nexport OS_TENANT_ID=\"ab12\"\n"
      "export OS_TENANT_NAME=\"t34\"\nexport OS_USERNAME=\"u56\"\n";
  const std::string no_tenant_name =
      "export OS_AUTH_URL=u\nexport OS_TENANT_ID=ab12\nexport OS_TENANT_NAME=\"\"\n";
  const std::vector<Case> cases = {
      {"quoted values", script(full), "",
       {{"OS_AUTH_URL", "https://a.example/v3"}, {"OS_TENANT_ID", "ab12"},
        {"OS_TENANT_NAME", "t34"}, {"OS_USERNAME", "u56"}}},
      {"nothing to extract", script("#!/bin/sh\n"),
       "Reading openstack creds for user {id}: couln't extract OS_AUTH_URL from content: \n\t#!/bin/sh\n",
       nullptr},
      {"empty tenant name", script(no_tenant_name),
       "Reading openstack creds for user {id}: couln't extract OS_TENANT_NAME from content: \n\t" +
           no_tenant_name,
       nullptr},
      {"user gone", {{"kind", "status"}, {"status", 404}, {"method", "GET"}, {"path", std::string(kUsers) + "/*"}},
       "", nullptr},
      {"user read refused",
       {{"kind", "status"}, {"status", 500}, {"message", "boom"}, {"method", "GET"}, {"path", std::string(kUsers) + "/*"}},
       "calling Get /cloud/project/p1/user/{id}:\n\t \"Error 500: \\\"boom\\\"\"", nullptr},
      // An answer that names no user or another one is no answer about
      // this user: recording its id would orphan it.
      {"answer without the user", answer("{}"),
       "calling /cloud/project/p1/user/{id}:\n\t the answer names no user id instead of \"{id}\"",
       nullptr},
      {"answer of null", answer("null"),
       "calling /cloud/project/p1/user/{id}:\n\t the answer names no user id instead of \"{id}\"",
       nullptr},
      {"answer naming another user", answer(R"({"id":-1,"status":"ok"})"),
       "calling /cloud/project/p1/user/{id}:\n\t the answer names user \"-1\" instead of \"{id}\"",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    const std::string id = MadeUser();
    auto f = Recorded(id);
    const Json stored = f->state();
    AddFault(c.fault);
    auto refreshed = f->Refresh();
    const std::string error = WithId(c.error, id);
    EXPECT_EQ(refreshed.error(), error);
    if (!error.empty()) {
      EXPECT_EQ(f->state(), stored);
    } else if (c.openrc.is_null()) {
      EXPECT_TRUE(f->state().is_null());
      EXPECT_TRUE(f->Logged("[WARN] ZELT Cloud user " + id +
                            " of project p1 no longer exists: removed from the state"));
    } else {
      EXPECT_EQ(f->state()["openstack_rc"], c.openrc);
      EXPECT_EQ(f->state()["password"], "the-password");
      EXPECT_EQ(f->state()["description"], "ci runner");
    }
  }
}

// "PROJECT/USER", checked before any call; the read fills all but the
// password, which the API shows only in its creation answer.
TEST_F(CloudUserTest, ImportByProjectAndUser) {
  ResetCloud();
  const std::string id = MadeUser();
  struct Case {
    std::string import_id;
    std::string error;  // empty: imported
  };
  const std::string form = "is not PROJECT/USER formatted: ";
  const std::vector<Case> cases = {
      {"p1/" + id, ""},
      {"p1/" + id + "/x", form + "it has 3 parts separated by \"/\", not 2"},
      {id, form + "it has 1 parts"},
      {"/" + id, form + "PROJECT is empty"},
      {"p1/x" + id, form + "USER must be the decimal id the API gave, not \"x" + id + "\""},
      {"p1/-1", form + "USER must be the decimal id"},
      {"p1/99999", "Cannot import non-existent remote object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import_id);
    ClearJournal();
    auto f = NewFixture(kType);
    auto imported = f->Import(c.import_id);
    if (!c.error.empty()) {
      EXPECT_THAT(imported.error(), HasSubstr(c.error));
      if (c.error.rfind(form, 0) == 0) {
        EXPECT_TRUE(Calls().empty());
      }
      continue;
    }
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(imported.state["project_id"], "p1");
    EXPECT_EQ(imported.state["id"], id);
    EXPECT_EQ(imported.state["status"], "ok");
    EXPECT_EQ(imported.state["openstack_rc"], Openrc(imported.state["username"]));
    EXPECT_EQ(imported.state["description"], "ci runner");
    EXPECT_TRUE(imported.state["password"].is_null());  // shown only at creation
    EXPECT_EQ(f->Plan(Runner()).planned, f->state());
  }
}

// The delete waits through "deleting" until the user answers 404; a DELETE
// answered 404 means it is gone already, and nothing is polled.
TEST_F(CloudUserTest, DeleteWaitsUntilTheUserIsGone) {
  struct Case {
    std::string name;
    Json fault;  // null: none
    std::string error;  // empty: deleted; with "{id}" for the user's id
    int polls;
    std::chrono::seconds elapsed;
  };
  auto fault = [](const char* method, Json rule) {
    rule.update({{"method", method}, {"path", std::string(kUsers) + "/*"}});
    return rule;
  };
  const std::vector<Case> cases = {
      {"gone after deleting", nullptr, "", 2, 13s},
      {"gone already", fault("DELETE", {{"kind", "status"}, {"status", 404}}), "", 0, 0s},
      {"DELETE refused", fault("DELETE", {{"kind", "status"}, {"status", 500}, {"message", "boom"}}),
       "calling Delete /cloud/project/p1/user/{id}:\n\t \"Error 500: \\\"boom\\\"\"", 0, 0s},
      // The message names the user but not the cause.
      {"poll refused", fault("GET", {{"kind", "status"}, {"status", 500}}),
       "Deleting Public Cloud user {id} from project p1", 1, 10s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    const std::string id = MadeUser();
    auto f = Recorded(id);
    const Json stored = f->state();
    if (!c.fault.is_null()) AddFault(c.fault);
    auto destroyed = f->Destroy();
    EXPECT_EQ(BodiesOf("DELETE", UserPath(id)).size(), 1u);
    EXPECT_EQ(BodiesOf("GET", UserPath(id)).size(), static_cast<size_t>(c.polls));
    EXPECT_EQ(f->clock().Elapsed(), c.elapsed);
    if (c.error.empty()) {
      EXPECT_TRUE(destroyed.ok()) << destroyed.error();
      EXPECT_TRUE(f->state().is_null());
    } else {
      EXPECT_EQ(destroyed.error(), WithId(c.error, id));
      EXPECT_EQ(f->state(), stored);
    }
  }
}

}  // namespace
}  // namespace zelt

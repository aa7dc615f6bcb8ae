// zelt_cloud_network_private against zelt-sim, driven like the host drives
// it; every wait runs on the fixture's virtual clock.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud_test_support.h"
#include "framework/testing/scoped_env.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;
using namespace std::chrono_literals;

// Runs the private network resource through create, refresh, update, destroy, import and
// validation against a simulated cloud, and compares recorded state, exact error text, the journal
// of API calls and virtual time. Tables of cases drive the tests, with placeholders such as "{id}"
// filled in once a network exists. Steps depend on order: the cloud is reset, a network is made
// and recorded if the test needs one, faults are added, and then the operation under test runs.
// State, journal and clock belong together in the checks, since an error alone does not show
// whether the network was kept or polled.
constexpr char kType[] = "zelt_cloud_network_private";
// Fault rules, expected calls and error texts are built from this path, so its "p1" has to stay
// equal to the project_id that Backend() sets.
constexpr char kNetworks[] = "/cloud/project/p1/network/private";

class CloudNetworkTest : public testing::CloudSimTest {
 protected:
  // Leaves out vlan_id and regions on purpose. The creation body then carries vlanId 0 and regions
  // null, and the tests that change one field start from this as their baseline.
  static Json Backend() { return {{"project_id", "p1"}, {"name", "backend"}}; }
  static std::string NetworkPath(const std::string& id) { return std::string(kNetworks) + "/" + id; }
  // A fixture holding an ACTIVE network made by another client, as the
  // host recorded it after a refresh.
  static std::unique_ptr<framework::Fixture> WithActiveNetwork(std::string* id) {
    *id = ActiveNetwork();
    auto f = NewFixture(kType);
    // Seeds just enough for the read to find the network; the refresh below fills in what the API
    // knows, such as type and regions. Without that refresh, later comparisons with the stored
    // state would start from a partial record.
    f->SetState({{"id", *id}, {"project_id", "p1"}, {"name", "backend"}, {"vlan_id", 0}});
    EXPECT_TRUE(f->Refresh().ok());
    // Has to come after the refresh, whose GET would otherwise lead the journal and break the
    // tests that compare Calls() with an exact list.
    ClearJournal();
    f->ClearLogs();
    return f;
  }
};

// The create waits from BUILDING to ACTIVE (first poll after 10 s, the next
// 3 s later) and does not read back; the next refresh records what the API
// chose, and the same configuration then plans nothing.
TEST_F(CloudNetworkTest, CreateWaitsThroughBuildingThenTheRefreshMatchesTheConfiguration) {
  // body and text differ for unset regions: the JSON sends null while the logged form prints [].
  // vlan is what the refresh must record, 0 when none was configured.
  struct Case {
    std::string name;
    Json config;
    std::string body;
    std::string text;  // the creation body's text form
    int vlan;
  };
  Json everything = Backend();
  everything["vlan_id"] = 42;
  everything["regions"] = {"GRA1", "BHS3"};
  const std::vector<Case> cases = {
      {"defaults", Backend(), R"({"serviceName":"p1","vlanId":0,"name":"backend","regions":null})",
       "projectId: p1, vlanId:0, name: backend, regions: []", 0},
      // Regions go out in the set's order.
      {"regions and VLAN", everything,
       R"({"serviceName":"p1","vlanId":42,"name":"backend","regions":["BHS3","GRA1"]})",
       "projectId: p1, vlanId:42, name: backend, regions: [BHS3 GRA1]", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    auto f = NewFixture(kType);
    auto created = f->Create(c.config);
    ASSERT_TRUE(created.ok()) << created.error();
    const std::string id = created.state["id"];
    // The list is exact: one POST and two polls. A read after the wait would add a third GET and
    // fail here.
    EXPECT_THAT(Calls(), ElementsAre(std::string("POST ") + kNetworks + " " + c.body,
                                     "GET " + NetworkPath(id), "GET " + NetworkPath(id)));
    // The first poll at 10 s still finds BUILDING and the second, 3 s later, finds ACTIVE: 10 + 3
    // = 13.
    EXPECT_EQ(f->clock().Elapsed(), 13s);
    EXPECT_TRUE(f->Logged("[DEBUG] Will create public cloud private network: " + c.text));
    EXPECT_TRUE(f->Logged("[DEBUG] Waiting for state to become: [ACTIVE]"));
    EXPECT_TRUE(f->Logged("[DEBUG] Pending Private Network: Id: " + id + ", Status: ACTIVE"));
    EXPECT_TRUE(f->Logged("[DEBUG] Created Private Network Id: " + id + ", Status: BUILDING"));
    // The wait saw ACTIVE, yet the create records no status; the refresh below is what fills it
    // in.
    EXPECT_TRUE(created.state["status"].is_null());

    auto refreshed = f->Refresh();
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_EQ(refreshed.state["status"], "ACTIVE");
    EXPECT_EQ(refreshed.state["type"], "private");
    EXPECT_EQ(refreshed.state["vlan_id"], c.vlan);
    // Both rows expect the same list: one asked for these two regions, the other sent null and got
    // them from the API.
    EXPECT_EQ(refreshed.state["regions"], Json({"BHS3", "GRA1"}));
    EXPECT_EQ(refreshed.state["regions_status"].size(), 2u);
    for (const Json& region : refreshed.state["regions_status"]) {
      EXPECT_EQ(region["status"], "ACTIVE") << region;
    }
    auto plan = f->Plan(c.config);
    ASSERT_TRUE(plan.ok()) << plan.error();
    // The plan must equal the whole state, so values the API chose, like the regions of the
    // defaults row, may not show up as changes.
    EXPECT_EQ(plan.planned, f->state());
  }
}

// Once the POST has answered, the network exists: a wait that fails returns
// the error with the id recorded, so the host taints the network and
// replaces it instead of forgetting it.
TEST_F(CloudNetworkTest, FailedWaitLeavesTheNetworkRecorded) {
  struct Case {
    std::string name;
    Json fault;
    std::string error;
    std::chrono::seconds elapsed;
    Json timeouts = nullptr;
  };
  // Limits the rule to GETs below the collection. The POST still goes through, so a network exists
  // by the time the wait fails, which is the situation this test is about.
  auto on_poll = [](Json fault) {
    fault["method"] = "GET";
    fault["path"] = std::string(kNetworks) + "/*";
    return fault;
  };
  const std::string waiting =
      "waiting for private network (projectId: p1, vlanId:0, name: backend, regions: []): ";
  // The timeout rows check both the limit and its printed form: no block gives 10m0s, or 600 s,
  // and "1h30m" gives 1h30m0s, or 90 * 60 = 5400 s. ERROR and the refused poll end the wait at the
  // first poll, after 10 s, without using up the timeout.
  const std::vector<Case> cases = {
      {"stuck in BUILDING", on_poll({{"kind", "stuck"}}),
       waiting + "timeout while waiting for state to become 'ACTIVE' (last state: 'BUILDING', "
                 "timeout: 10m0s): raise timeouts.create of zelt_cloud_network_private to wait longer",
       600s},
      {"stuck past its own timeout", on_poll({{"kind", "stuck"}}),
       waiting + "timeout while waiting for state to become 'ACTIVE' (last state: 'BUILDING', "
                 "timeout: 1h30m0s): raise timeouts.create of zelt_cloud_network_private to wait longer",
       5400s, {{"create", "1h30m"}}},
      {"failed", on_poll({{"kind", "stuck"}, {"state", "ERROR"}}),
       waiting + "unexpected state 'ERROR', wanted target 'ACTIVE'. last error: %!s(<nil>)", 10s},
      {"poll refused", on_poll({{"kind", "status"}, {"status", 500}, {"message", "boom"}}),
       waiting + "Error 500: \"boom\"", 10s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    AddFault(c.fault);
    auto f = NewFixture(kType);
    Json config = Backend();
    if (!c.timeouts.is_null()) config["timeouts"] = c.timeouts;
    auto created = f->Create(config);
    EXPECT_EQ(created.error(), c.error);
    // Stops the test here if nothing was recorded, because the next lines read fields out of the
    // state.
    ASSERT_TRUE(created.state.is_object());
    EXPECT_THAT(created.state["id"].get<std::string>(), HasSubstr("pn-"));
    EXPECT_EQ(created.state["project_id"], "p1");
    // A window rather than an exact time: the 600 s row accepts 600 s up to, but not including,
    // 640 s. The lower bound shows that a stuck network was waited on for the full timeout.
    EXPECT_GE(f->clock().Elapsed(), c.elapsed);
    EXPECT_LT(f->clock().Elapsed(), c.elapsed + 40s);
  }
}

// Counterpart of the failed wait: here the POST itself is refused, so there is no id to keep and
// the state must stay null.
TEST_F(CloudNetworkTest, RefusedCreateRecordsNothing) {
  struct Case {
    std::string name;
    Json config;
    std::string error;
  };
  Json unknown_region = Backend();
  unknown_region["regions"] = {"XX1"};
  Json odd_project = Backend();
  // Must reach the API as p1%2F..%2Fp2. Left unescaped, the slashes would make three path segments
  // and the ".." could lead to another project. The params part of the message still shows the
  // value as configured.
  odd_project["project_id"] = "p1/../p2";
  const std::vector<Case> cases = {
      {"unknown region", unknown_region,
       "calling /cloud/project/p1/network/private with params projectId: p1, vlanId:0, name: "
       "backend, regions: [XX1]:\n\t \"Error 400: \\\"Invalid parameter regions: unknown region "
       "XX1\\\"\""},
      // The project is one path segment, however it is spelt.
      {"project with slashes", odd_project,
       "calling /cloud/project/p1%2F..%2Fp2/network/private with params projectId: p1/../p2, "
       "vlanId:0, name: backend, regions: []:\n\t \"Error 404: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    auto f = NewFixture(kType);
    auto created = f->Create(c.config);
    EXPECT_THAT(created.error(), HasSubstr(c.error));
    EXPECT_TRUE(created.state.is_null());
    // One call means the refused POST was neither repeated nor followed by a poll.
    EXPECT_EQ(Calls().size(), 1u);
  }
}

// Only a 404 means the network is gone. Any other failure is an error that
// keeps what the host recorded, and so is an answer that names no network
// or another one: recording its id would orphan the network.
TEST_F(CloudNetworkTest, RefreshDropsOnlyWhatTheApiDoesNotKnow) {
  auto answer = [](const std::string& body) { return Json{{"kind", "malformed"}, {"body", body}}; };
  // The shared rows cover calls that fail and begin with "Error calling"; the rows added below get
  // an answer that can be read but has the wrong id, and begin with plain "calling".
  std::vector<ReadFault> rows = CommonReadFaults("Error calling {path}:\n\t ", /*quoted=*/true);
  const std::string instead = "calling {path}:\n\t the answer names ";
  rows.push_back({"answer without the network", answer(R"({"status":"ACTIVE","name":"backend"})"),
                  instead + "no private network id instead of \"{id}\""});
  rows.push_back({"answer of null", answer("null"), instead + "no private network id instead of \"{id}\""});
  rows.push_back({"answer naming another network", answer(R"({"id":"a/b","status":"ACTIVE"})"),
                  instead + "private network \"a/b\" instead of \"{id}\""});
  // path and removed take the state as an argument because the id is not known until recorded has
  // made the network.
  ExpectReadFaults(
      {.recorded =
           [] {
             ResetCloud();
             std::string id;
             return WithActiveNetwork(&id);
           },
       .path = [](const Json& state) { return NetworkPath(state["id"]); },
       .removed = [](const Json& state) {
         return "Private network " + state["id"].get<std::string>() + " of project p1";
       }},
      rows);
}

TEST_F(CloudNetworkTest, NameChangesInPlaceEverythingElseReplaces) {
  struct Case {
    std::string name;
    Json change;
    bool replaced;
    std::string first_call;  // with "{id}" for the network's id
  };
  const std::vector<Case> cases = {
      {"name", {{"name", "frontend"}}, false,
       std::string("PUT ") + kNetworks + R"(/{id} {"name":"frontend"})"},
      {"VLAN", {{"vlan_id", 7}}, true, std::string("DELETE ") + kNetworks + "/{id}"},
      {"regions", {{"regions", {"GRA1"}}}, true, std::string("DELETE ") + kNetworks + "/{id}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    std::string id;
    auto f = WithActiveNetwork(&id);
    Json config = Backend();
    // Each row overrides one field of the recorded configuration, so a replacement can be put down
    // to that field alone.
    config.update(c.change);
    auto result = f->Update(config);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.replaced, c.replaced);
    // front() on an empty vector is undefined, so the test has to stop here if no call was made.
    ASSERT_FALSE(Calls().empty());
    const std::string first = WithId(c.first_call, id);
    EXPECT_EQ(Calls().front(), first);
    // An in-place rename is exactly a PUT and the read that follows it. For a replacement just the
    // leading DELETE is checked, which shows that the old network goes before the new one is made.
    if (!c.replaced) {
      EXPECT_THAT(Calls(), ElementsAre(first, "GET " + NetworkPath(id)));
      EXPECT_EQ(result.state["name"], "frontend");
      EXPECT_TRUE(f->Logged("[DEBUG] Will update public cloud private network: &{frontend}"));
      EXPECT_TRUE(f->Logged("[DEBUG] Updated Public cloud p1 Private Network " + id + ":"));
    }
  }

  // A refused rename keeps the recorded name.
  ResetCloud();
  std::string id;
  auto f = WithActiveNetwork(&id);
  AddFault({{"kind", "status"}, {"method", "PUT"}, {"path", NetworkPath(id)}, {"status", 400},
            {"message", "bad name"}});
  Json renamed = Backend();
  renamed["name"] = "frontend";
  auto result = f->Update(renamed);
  EXPECT_EQ(result.error(), "calling " + NetworkPath(id) +
                                " with params &{frontend}:\n\t \"Error 400: \\\"bad name\\\"\"");
  EXPECT_EQ(f->state()["name"], "backend");

  // A rename the API took stays recorded when the read that follows fails.
  ASSERT_EQ(sim().Control("DELETE", "/_sim/faults").status, 200);
  AddFault({{"kind", "status"}, {"method", "GET"}, {"path", NetworkPath(id)}, {"status", 500}});
  result = f->Update(renamed);
  EXPECT_THAT(result.error(), HasSubstr("Error calling " + NetworkPath(id)));
  // The PUT succeeded, so the state must say "frontend" although Update returned an error. Keeping
  // "backend" would misstate what the API now holds.
  EXPECT_EQ(f->state()["name"], "frontend");
}

// The delete waits through DELETING until the network answers 404; a DELETE
// answered 404 means it is gone already, and nothing is polled.
TEST_F(CloudNetworkTest, DeleteWaitsUntilTheNetworkIsGone) {
  struct Case {
    std::string name;
    Json fault;  // null: none
    std::string error;  // empty: deleted
    std::vector<std::string> calls;  // with "{id}" for the network's id
    std::chrono::seconds elapsed;
    Json timeouts = nullptr;  // the stored block
  };
  auto fault = [](const char* method, Json rule) {
    rule["method"] = method;
    rule["path"] = std::string(kNetworks) + "/*";
    return rule;
  };
  const std::string del = std::string("DELETE ") + kNetworks + "/{id}";
  const std::string get = std::string("GET ") + kNetworks + "/{id}";
  // In the first row the poll at 10 s meets DELETING and the one at 13 s a 404. A 404 or 403 on
  // the DELETE itself starts no wait, hence 0 s. ACTIVE is not a state the delete waits through,
  // so it fails at the first poll, while DELETING is polled until the 45 s run out.
  const std::vector<Case> cases = {
      {"gone after DELETING", nullptr, "", {del, get, get}, 13s},
      {"gone already", fault("DELETE", {{"kind", "status"}, {"status", 404}}), "", {del}, 0s},
      {"DELETE refused", fault("DELETE", {{"kind", "status"}, {"status", 403}, {"message", "no"}}),
       std::string("calling ") + kNetworks + "/{id}:\n\t \"Error 403: \\\"no\\\"\"", {del}, 0s},
      {"poll refused", fault("GET", {{"kind", "status"}, {"status", 500}, {"message", "boom"}}),
       "deleting for private network ({id}): Error 500: \"boom\"", {del, get}, 10s},
      {"still active", fault("GET", {{"kind", "stuck"}, {"state", "ACTIVE"}}),
       "deleting for private network ({id}): unexpected state 'ACTIVE', wanted target 'DELETED'. "
       "last error: %!s(<nil>)",
       {del, get}, 10s},
      {"deleting past its timeout", fault("GET", {{"kind", "stuck"}, {"state", "DELETING"}}),
       "deleting for private network ({id}): timeout while waiting for state to become 'DELETED' "
       "(last state: 'DELETING', timeout: 45s): raise timeouts.delete of zelt_cloud_network_private "
       "to wait longer",
       {del, get, get, get, get, get}, 45s, {{"delete", "45s"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    std::string id;
    auto f = WithActiveNetwork(&id);
    if (!c.timeouts.is_null()) {
      Json state = f->state();
      // Destroy takes no configuration, so a delete timeout can reach it only through the stored
      // state.
      state["timeouts"] = c.timeouts;
      f->SetState(state);
    }
    const Json stored = f->state();
    // Added after the network is recorded: a GET fault set earlier would already break the refresh
    // inside WithActiveNetwork.
    if (!c.fault.is_null()) AddFault(c.fault);
    auto destroyed = f->Destroy();
    std::vector<std::string> calls;
    for (const std::string& call : c.calls) calls.push_back(WithId(call, id));
    EXPECT_EQ(Calls(), calls);
    EXPECT_EQ(f->clock().Elapsed(), c.elapsed);
    if (c.error.empty()) {
      EXPECT_TRUE(destroyed.ok()) << destroyed.error();
      EXPECT_TRUE(f->state().is_null());
      EXPECT_TRUE(f->Logged("[DEBUG] private network id " + id + " on project p1 deleted"));
    } else {
      EXPECT_EQ(destroyed.error(), WithId(c.error, id));
      // A failed delete must leave the state exactly as it was, the timeouts block included, so
      // that it can be tried again.
      EXPECT_EQ(f->state(), stored);
    }
  }
}

// "PROJECT/NETWORK", checked before any call.
TEST_F(CloudNetworkTest, ImportByProjectAndNetwork) {
  struct Case {
    std::string import_id;  // with "{id}" for the network's id
    std::string error;      // empty: imported
    std::string read;       // the GET it makes
  };
  const std::string form = "is not PROJECT/NETWORK formatted: ";
  const std::vector<Case> cases = {
      {"p1/{id}", "", std::string("GET ") + kNetworks + "/{id}"},
      {"p1/{id}/more", form + "it has 3 parts separated by \"/\", not 2", ""},
      {"/{id}", form + "PROJECT is empty", ""},
      {"{id}", form + "it has 1 parts separated by \"/\", not 2", ""},
      {"", form + "it has 1 parts", ""},
      {"p1/pn-404", "Cannot import non-existent remote object",
       std::string("GET ") + kNetworks + "/pn-404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import_id);
    ResetCloud();
    // Nothing clears the journal between this line and the exact comparison of Calls() below, so
    // the helper has to leave it empty.
    const std::string id = ActiveNetwork();
    auto f = NewFixture(kType);
    auto imported = f->Import(WithId(c.import_id, id));
    if (c.error.empty()) {
      ASSERT_TRUE(imported.ok()) << imported.error();
      EXPECT_EQ(imported.state["id"], id);
      EXPECT_EQ(imported.state["project_id"], "p1");
      EXPECT_EQ(imported.state["name"], "backend");
      // Planning the matching configuration right after the import must change nothing, which
      // shows that the import's read filled every field the plan looks at.
      EXPECT_EQ(f->Plan(Backend()).planned, f->state());
    } else {
      EXPECT_THAT(imported.error(), HasSubstr(c.error));
    }
    // Ids of the wrong form must cause no call at all; an id of the right form that the API does
    // not know costs one GET.
    EXPECT_EQ(Calls(), c.read.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{WithId(c.read, id)});
  }
}

// No VLAN id lies outside 12 bits: known before any call. Inside that range
// the API decides.
TEST_F(CloudNetworkTest, VlanIdOutsideTheApiRangeFailsThePlan) {
  // The nearest values outside the range on either side: 12 bits hold 0 to 4095, so 4096 is the
  // first that does not fit.
  for (int vlan : {-1, 4096}) {
    SCOPED_TRACE(vlan);
    Json config = Backend();
    config["vlan_id"] = vlan;
    EXPECT_EQ(NewFixture(kType)->Validate(config).error(),
              "\"vlan_id\" must be a VLAN id from 0 (none) to 4095, not " + std::to_string(vlan));
  }
  for (int vlan : {0, 4001, 4095}) {
    Json config = Backend();
    config["vlan_id"] = vlan;
    EXPECT_TRUE(NewFixture(kType)->Validate(config).ok()) << vlan;
  }
}

// A delete whose wait gave up leaves the network recorded; deleting it
// again asks the API again, and the deletion under way goes on to the end.
TEST_F(CloudNetworkTest, DeleteAgainWhileTheNetworkIsDeleting) {
  ResetCloud();
  std::string id;
  auto f = WithActiveNetwork(&id);
  // With times set to 1 the rule fails just the first poll, so the second Destroy runs without it
  // and no reset is needed in between.
  AddFault({{"kind", "status"}, {"method", "GET"}, {"path", NetworkPath(id)}, {"status", 500},
            {"times", 1}});
  EXPECT_THAT(f->Destroy().error(), HasSubstr("deleting for private network (" + id + ")"));
  EXPECT_FALSE(f->state().is_null());

  auto destroyed = f->Destroy();
  ASSERT_TRUE(destroyed.ok()) << destroyed.error();
  EXPECT_TRUE(f->state().is_null());
  // One DELETE per Destroy: the second does not merely resume polling, it sends the request again
  // to a network that is already being deleted.
  EXPECT_EQ(BodiesOf("DELETE", NetworkPath(id)).size(), 2u);
}

TEST_F(CloudNetworkTest, ProjectFromTheEnvironment) {
  struct Case {
    std::optional<std::string> env;
    bool planned;
  };
  for (const Case& c : std::vector<Case>{{"p1", true}, {"", false}, {std::nullopt, false}}) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    // Set up before the fixture and the plan, and declared inside the loop so that it ends with
    // its own row.
    framework::ScopedEnv env("ZELT_PROJECT_ID", c.env);
    auto f = NewFixture(kType);
    // Backend() would not do here: it sets project_id, and the environment has to be the one
    // source for it.
    auto plan = f->Plan({{"name", "backend"}});
    if (c.planned) {
      ASSERT_TRUE(plan.ok()) << plan.error();
      EXPECT_EQ(plan.planned["project_id"], "p1");
    } else {
      EXPECT_THAT(plan.error(), HasSubstr("\"project_id\": required field is not set"));
    }
  }
}

}  // namespace
}  // namespace zelt

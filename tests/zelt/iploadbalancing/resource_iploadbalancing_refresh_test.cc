// zelt_iploadbalancing_refresh against zelt-sim, its waits on the fixture's
// virtual clock.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/testing/fixture.h"
#include "iploadbalancing_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;
using namespace std::chrono_literals;

const std::string kTodo = "GET /ipLoadbalancing/lb-1/task?action=refreshIplb&status=todo";
const std::string kDoing = "GET /ipLoadbalancing/lb-1/task?action=refreshIplb&status=doing";
const std::string kPending = "GET /ipLoadbalancing/lb-1/pendingChanges";
const std::string kRefresh = "POST /ipLoadbalancing/lb-1/refresh";

// Inherits its set-up from LbSimTest. A test that needs tasks or pending changes hands lb-1's
// properties to ResetService() before it creates anything.
class RefreshTest : public testing::LbSimTest {
 protected:
  // The keeper is the one value that varies: a different one makes the host replace the resource,
  // which is how OnlyANewCreateCallsTheApi gets a second create.
  static Json Config(const std::string& keeper = "1") {
    return {{"service_name", "lb-1"}, {"keepers", Json::array({keeper})}};
  }
  // One pending change is enough to make the create go on from the pendingChanges query to the
  // refresh POST. The test above all others that has none stops at that query.
  static Json Pending() {
    return {{"pendingChanges", Json::array({{{"zone", "gra"}, {"number", 2}}})}};
  }
};

TEST_F(RefreshTest, NothingPendingMeansNoRefresh) {
  auto f = NewFixture(testing::kRefreshType);
  auto created = f->Create(Config());
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created.state["id"], "lb-1");
  // The pendingChanges query comes after both task queries came back empty, and with nothing to
  // apply no POST follows.
  EXPECT_THAT(Calls(), ElementsAre(kTodo, kDoing, kPending));
  // The wait pauses 10 s before its first query. With no task found, that pause is the whole
  // duration of the create.
  EXPECT_EQ(f->clock().Elapsed(), 10s);
}

// A refresh already queued is waited out first; then the service's own
// refresh task is followed until it is done, and the changes are applied.
TEST_F(RefreshTest, WaitsOutAQueuedTaskThenFollowsItsOwnRefreshToDone) {
  Json service = Pending();
  service["tasks"] = Json::array({{{"id", 77}, {"status", "todo"}, {"polls", 1}}});
  ResetService(service);
  auto f = NewFixture(testing::kRefreshType);
  auto created = f->Create(Config());
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created.state["id"], "lb-1");
  // The simulator lists task ids in order of creation: 77 first, then the one the refresh POST
  // made. Taking the second from here spares the test from fixing its number.
  const Json tasks = SimObject("/task");
  ASSERT_EQ(tasks.size(), 2u);
  const std::string task = "GET /ipLoadbalancing/lb-1/task/" + tasks[1].dump();
  EXPECT_THAT(Calls(), ElementsAre(kTodo,               // 77 queued: "todo" only
                                   kTodo,               // 3 s later, still queued
                                   kTodo, kDoing,       // 6 s later, running
                                   kTodo, kDoing,       // 10 s later, none
                                   kPending, kRefresh,  // no body
                                   task, task, task));  // todo, doing, done
  // 10 s, 3 s, 6 s, 10 s; 10 s, 3 s, 6 s.
  EXPECT_EQ(f->clock().Elapsed(), 48s);
  // The simulator empties the list when the refresh task is done, so this shows that the create
  // returned after the changes were applied and not merely after they were requested.
  EXPECT_EQ(SimObject("/pendingChanges"), Json::array());
}

TEST_F(RefreshTest, FailuresRecordNothing) {
  // The same queued task, but without "polls"; the rows that use it add a "stuck" fault, so the
  // first wait runs into its time-out.
  const Json queued = {{"tasks", Json::array({{{"id", 77}, {"status", "todo"}}})}};
  // One row is one create that must fail. The text is compared whole, and the clock has an upper
  // bound, so a failure that is reported correctly but too late is caught as well.
  struct Case {
    std::string name;
    Json service;  // properties of lb-1
    Json fault;
    std::string error;
    // How long the create may take on the clock: a task that failed is not
    // polled to the time-out.
    std::chrono::seconds within = 11min;
    // Null leaves the "timeouts" block out of the configuration; the default of 10 minutes then
    // applies, which the 11 minutes of `within` leave room for.
    Json timeouts = nullptr;
  };
  // The fault is tied to the POST, yet the POST itself succeeds: the state given here is the one
  // the created task ends in, seen later by the polls of that task.
  auto task_fails = [](const char* state) {
    return Json{{"kind", "task_fails"}, {"method", "POST"},
                {"path", "/ipLoadbalancing/lb-1/refresh"}, {"state", state}};
  };
  // Replaces the answer's body while the call still counts as successful, so the create has to
  // notice by itself that the id is of no use.
  auto refresh_answers = [](const char* body) {
    return Json{{"kind", "malformed"}, {"method", "POST"},
                {"path", "/ipLoadbalancing/lb-1/refresh"}, {"body", body}};
  };
  // The rows follow the order of the create: the wait for older tasks, the pendingChanges query,
  // the POST, the wait for the new task. Where `create` is 20 s, the stuck refresh task gets 40 s:
  // 10 s pass in the first wait, then the second runs its own 20 s, which makes about 30 s. The
  // rows with an unusable task id allow just the 10 s of the first wait, so polling for such a
  // task would break the bound.
  const std::vector<Case> cases = {
      {"task query fails", Json::object(), Fails("GET", "/task"),
       "Error waiting for IPLoadbalancer tasks to finish: calling GET "
       "/ipLoadbalancing/lb-1/task?action=refreshIplb&status=todo :\n\t Error 500: \"boom\""},
      {"queued task never ends", queued,
       {{"kind", "stuck"}, {"path", "/ipLoadbalancing/lb-1/task"}},
       "Error waiting for IPLoadbalancer tasks to finish: timeout while waiting for state to "
       "become 'empty' (last state: 'exists', timeout: 10m0s): raise timeouts.create of "
       "zelt_iploadbalancing_refresh to wait longer"},
      {"queued task outlasts its own timeout", queued,
       {{"kind", "stuck"}, {"path", "/ipLoadbalancing/lb-1/task"}},
       "Error waiting for IPLoadbalancer tasks to finish: timeout while waiting for state to "
       "become 'empty' (last state: 'exists', timeout: 20s): raise timeouts.create of "
       "zelt_iploadbalancing_refresh to wait longer",
       20s, {{"create", "20s"}}},
      {"refresh task outlasts its own timeout", Pending(),
       {{"kind", "stuck"}, {"method", "GET"}, {"path", "/ipLoadbalancing/lb-1/task/*"}, {"state", "doing"}},
       "Error waiting for IPLoadbalancer refresh: timeout while waiting for state to become 'done' "
       "(last state: 'doing', timeout: 20s): raise timeouts.create of zelt_iploadbalancing_refresh "
       "to wait longer",
       40s, {{"create", "20s"}}},
      {"pending changes fail", Json::object(), Fails("GET", "/pendingChanges"),
       "calling GET /ipLoadbalancing/lb-1/pendingChanges :\n\t Error 500: \"boom\""},
      {"refresh refused", Pending(), Fails("POST", "/refresh", 403),
       "calling POST /ipLoadbalancing/lb-1/refresh :\n\t Error 403: \"boom\""},
      {"refresh task poll fails", Pending(), Fails("GET", "/task/*"),
       "Error waiting for IPLoadbalancer refresh: Error 500: \"boom\""},
      // Seen todo, then doing, then its end: 10 s, then 10 s, 3 s and 6 s.
      {"refresh task ends in error", Pending(), task_fails("error"),
       "Error waiting for IPLoadbalancer refresh: the refresh task 1002 ended in state \"error\"",
       29s},
      {"refresh task cancelled", Pending(), task_fails("cancelled"),
       "Error waiting for IPLoadbalancer refresh: the refresh task 1002 ended in state "
       "\"cancelled\"",
       29s},
      {"refresh answer without a task id", Pending(),
       {{"kind", "zero_id"}, {"method", "POST"}, {"path", "/ipLoadbalancing/lb-1/refresh"}},
       "calling POST /ipLoadbalancing/lb-1/refresh :\n\t the answer holds no task id to wait for",
       10s},
      {"refresh answer with a negative task id", Pending(), refresh_answers(R"({"id":-1})"),
       "calling POST /ipLoadbalancing/lb-1/refresh :\n\t the answer holds no task id to wait for",
       10s},
  };
  // The service and the fixture are made anew for each row, so neither the state nor the clock
  // carries anything over from the row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetService(c.service);
    AddFault(c.fault);
    auto f = NewFixture(testing::kRefreshType);
    Json config = Config();
    // The key is set just when the row has a value; a null block would be a different
    // configuration from one without the block.
    if (!c.timeouts.is_null()) config["timeouts"] = c.timeouts;
    auto created = f->Create(config);
    EXPECT_EQ(created.error(), c.error);
    // A failed create must leave no object in the state, even where the POST had gone through and
    // a task was running.
    EXPECT_TRUE(f->state().is_null());
    EXPECT_LE(f->clock().Elapsed(), c.within);
  }
}

// The resource stands for an action and not for an object in the API, so its state is all there is
// to read or delete.
TEST_F(RefreshTest, OnlyANewCreateCallsTheApi) {
  auto f = NewFixture(testing::kRefreshType);
  ASSERT_TRUE(f->Create(Config()).ok());

  // Another keeper replaces it: the delete makes no call, the create runs
  // again.
  auto replaced = f->Update(Config("2"));
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_TRUE(replaced.replaced);
  // The first three calls are the first create's, the last three the replacement's. A call made by
  // the delete in between would stand in the middle and fail the match.
  EXPECT_THAT(Calls(), ElementsAre(kTodo, kDoing, kPending, kTodo, kDoing, kPending));

  // Read and delete never call, also once the service is gone.
  Reset(Json::object());
  // Taken before the refresh, to show that a read against an emptied simulator hands back the same
  // state and does not drop the resource.
  const Json stored = f->state();
  ASSERT_TRUE(f->Refresh().ok());
  EXPECT_EQ(f->state(), stored);
  ASSERT_TRUE(f->Destroy().ok());
  EXPECT_TRUE(f->state().is_null());
  // The six calls from above are gone with the Reset(), so this covers the refresh and the
  // destroy.
  EXPECT_THAT(Calls(), ElementsAre());
}

}  // namespace
}  // namespace zelt

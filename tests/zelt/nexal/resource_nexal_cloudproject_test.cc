// zelt_nexal_cloudproject against zelt-sim, driven like the host drives it;
// the task waits run on the fixture's virtual clock.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/testing/fixture.h"
#include "framework/testing/scoped_env.h"
#include "sim_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;
using namespace std::chrono_literals;

constexpr char kType[] = "zelt_nexal_cloudproject";
// The id is made from both names: "nexal_" + Nexal + "-cloudproject_" + project + "-attach". The
// same Nexal with project p2 gives nexal_pn-1-cloudproject_p2-attach, as the replacement test
// expects.
constexpr char kId[] = "nexal_pn-1-cloudproject_p1-attach";

// Each test resets the simulator first, then makes a host fixture, drives one or more host
// operations and compares three things: the result and state the host holds, the calls the
// simulator journaled, and the projects the simulator itself lists. The simulator is shared by all
// of them, so a test or table row that skipped the reset would see the attachments, faults and
// calls of the one before.
class NexalAttachmentTest : public testing::SimTest {
 protected:
  // Nexal pn-1 with `attached` projects; cloud projects p1 and p2 exist.
  static void ResetWith(Json attached = Json::array()) {
    Reset({{"cloudProjects", Json::array({{{"id", "p1"}}, {{"id", "p2"}}})},
           {"nexal", Json::array({{{"name", "pn-1"}, {"cloudProjects", std::move(attached)}}})}});
  }
  static std::unique_ptr<framework::Fixture> NewFixture() {
    return std::make_unique<framework::Fixture>(Resource(kType), Meta(),
                                                kType);
  }
  // Names the arguments of a plan or create, without an id. Stored() is the same pair for p1 with
  // the id added, which is the whole state expected after a create, read or import.
  static Json Config(const std::string& project = "p1") {
    return {{"nexal_id", "pn-1"}, {"project_id", project}};
  }
  static Json Stored() { return {{"id", kId}, {"nexal_id", "pn-1"}, {"project_id", "p1"}}; }
  // A fixture that recorded the attachment of p1, against pn-1 with
  // `attached` projects and the fault rule `fault` (none when null).
  static std::unique_ptr<framework::Fixture> StoredFixture(Json attached, const Json& fault = nullptr) {
    // The reset has to come before AddFault, because a reset clears the fault rules. The state is
    // set directly, with no create, so the journal starts empty and the first call a test sees is
    // its own.
    ResetWith(std::move(attached));
    if (!fault.is_null()) AddFault(fault);
    auto f = NewFixture();
    f->SetState(Stored());
    return f;
  }
  // The /nexal calls, each task id written as ID.
  static std::vector<std::string> NexalCalls() {
    // The simulator assigns task ids, so the text after "/task/" is replaced to let whole call
    // lists be compared with fixed strings. Calls without "/task/" stay as they are, including the
    // body that follows a POST path.
    std::vector<std::string> calls = Calls("/nexal");
    for (std::string& call : calls) {
      const size_t at = call.find("/task/");
      if (at != std::string::npos) call = call.substr(0, at) + "/task/ID";
    }
    return calls;
  }
  // Asks the simulator's control endpoint, not the provider, so the answer does not depend on the
  // code under test. Its path lies outside /nexal and so adds nothing to NexalCalls().
  static Json Attached() {
    return sim().Control("GET", "/_sim/state").json()["nexal"]["pn-1"]["cloudProjects"];
  }
  // Builds a rule that applies to one method and path; `settings` adds the members particular to a
  // kind, such as "status" and "message". The default `{}` makes a null value, not an empty
  // object, and updating from null would throw, hence the check for an object.
  static Json Fault(const char* kind, const char* method, const char* path, Json settings = {}) {
    Json rule = {{"kind", kind}, {"method", method}, {"path", path}};
    if (settings.is_object()) rule.update(settings);
    return rule;
  }
};

TEST_F(NexalAttachmentTest, AttachWaitsForTheTaskDetachToo) {
  ResetWith();
  auto f = NewFixture();
  auto created = f->Create(Config());
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created.state["id"], kId);
  // The task goes init, todo, doing, completed: polls at 10 s, 13 s, 19 s, 29 s.
  const std::string poll = "GET /nexal/pn-1/task/ID";
  // The lookup before the POST finds nothing here, so the attach is sent. The four polls follow
  // gaps of 10, 3, 6 and 10 seconds, which add up to the 29 s checked on the virtual clock.
  EXPECT_THAT(NexalCalls(), ElementsAre("GET /nexal/pn-1/cloudProject/p1",
                                        R"(POST /nexal/pn-1/cloudProject {"project":"p1"})", poll,
                                        poll, poll, poll));
  EXPECT_EQ(f->clock().Elapsed(), 29s);
  EXPECT_EQ(Attached(), Json::array({"p1"}));
  // Cuts the task id out of the first poll: "GET " has 4 characters and "/nexal/pn-1/task/" has
  // 17, so the id starts at offset 21. It uses Calls() because NexalCalls() would already have
  // replaced the id.
  const std::string task = Calls("/nexal/pn-1/task/").front().substr(21);
  for (const std::string& line : std::vector<std::string>{
           "[DEBUG] Will Attach Nexal pn-1 -> PublicCloud p1",
        "[DEBUG] Waiting for Attachement Task id " + task + ": Nexal pn-1 ->  PublicCloud p1",
        "[DEBUG] Pending Task id " + task + " on Nexal pn-1 status: doing",
        "[DEBUG] Created Attachement Task id " + task + ": Nexal pn-1 ->  PublicCloud p1"}) {
    EXPECT_TRUE(f->Logged(line)) << line;
  }

  auto refreshed = f->Refresh();
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_EQ(refreshed.state, Stored());
  EXPECT_TRUE(f->Logged("[DEBUG] Read Nexal pn-1 ->  PublicCloud p1"));

  // Without this, the log checks after the destroy could be met by lines left over from the
  // create.
  f->ClearLogs();
  auto destroyed = f->Destroy();
  ASSERT_TRUE(destroyed.ok()) << destroyed.error();
  EXPECT_TRUE(f->state().is_null());
  EXPECT_EQ(Attached(), Json::array());
  // The journal still holds the earlier calls: indexes 0 to 5 are the create (GET, POST, four
  // polls) and 6 is the refresh's GET, so the DELETE is at 7. With its four polls the total is 12.
  EXPECT_EQ(NexalCalls().at(7), "DELETE /nexal/pn-1/cloudProject/p1");
  EXPECT_EQ(NexalCalls().size(), 12u);  // and four polls again
  EXPECT_TRUE(f->Logged("[DEBUG] Waiting for Attachment Deletion Task id "));
  EXPECT_TRUE(f->Logged("[DEBUG] Removed Attachement id "));
}

// The lookup that opens a create decides this case: it finds p1 attached, so no POST is sent and
// no task is waited for. That leaves a single call and a virtual clock still at zero.
TEST_F(NexalAttachmentTest, ExistingAttachmentIsAdoptedWithoutAttaching) {
  ResetWith({"p1"});
  auto f = NewFixture();
  auto created = f->Create(Config());
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created.state["id"], kId);
  EXPECT_THAT(NexalCalls(), ElementsAre("GET /nexal/pn-1/cloudProject/p1"));
  EXPECT_EQ(f->clock().Elapsed(), 0s);
  EXPECT_TRUE(f->Logged(
      "[DEBUG] Read Attachment /nexal/pn-1/cloudProject/p1 -> Nexal:pn-1, Cloud Project: p1"));
  EXPECT_FALSE(f->Logged("Will Attach"));
}

// A failed create records the attachment (the host then taints it) once the
// API took the attach or may have, unless a poll saw the task fail.
TEST_F(NexalAttachmentTest, FailedCreateRecordsTheAttachmentWhenItMayExist) {
  // `error` need only be part of the message. `polls` counts the calls after the GET and the POST,
  // and `recorded` tells whether the failed create leaves the full state or none.
  struct Case {
    std::string name;
    Json config;
    Json fault;  // null: none
    std::string error;
    int polls;  // -1: every 10 s until the time-out
    bool recorded;
  };
  // Opens the message of each failure that comes after the API gave a usable task id. Failures of
  // the POST itself start with "Error calling" instead and have no polls, as there is no id to
  // poll.
  const std::string waiting = "Error waiting for nexal (pn-1) to attach to public cloud (p1): ";
  // The unrecorded rows are those where the attachment is known not to exist: the API refused the
  // project, or a poll saw the task end in error. A missing or negative task id, a lost answer, a
  // refused poll and a time-out leave that open, so the state is kept and a later destroy can
  // still detach the project.
  const std::vector<Case> cases = {
      {"unknown project", Config("nope"), nullptr,
       "Error calling /nexal/pn-1/cloudProject with params &{nope}:\n\t \"Error 400: "
       "\\\"Invalid parameter project: unknown cloud project nope\\\"\"",
       0, false},
      {"answer without a task id", Config(),
       Fault("zero_id", "POST", "/nexal/pn-1/cloudProject"),
       "Error calling /nexal/pn-1/cloudProject with params &{p1}:\n\t \"the answer holds no task "
       "id to wait for\"",
       0, true},
      {"answer with a negative task id", Config(),
       Fault("malformed", "POST", "/nexal/pn-1/cloudProject", {{"body", R"({"id":-1,"status":"init"})"}}),
       "Error calling /nexal/pn-1/cloudProject with params &{p1}:\n\t \"the answer holds no task "
       "id to wait for\"",
       0, true},
      {"answer lost after the attach", Config(),
       Fault("drop_after", "POST", "/nexal/pn-1/cloudProject"),
       "Error calling /nexal/pn-1/cloudProject with params &{p1}:\n\t \"Post ", 0, true},
      {"task fails", Config(), Fault("task_fails", "POST", "/nexal/pn-1/cloudProject"),
       waiting + "unexpected state 'error', wanted target 'completed'. last error: %!s(<nil>)", 4,
       false},
      {"task poll refused", Config(),
       Fault("status", "GET", "/nexal/pn-1/task/*", {{"status", 500}, {"message", "boom"}}),
       waiting + "Error 500: \"boom\"", 1, true},
      {"task never done", Config(),
       Fault("stuck", "GET", "/nexal/pn-1/task/*", {{"state", "doing"}}),
       waiting + "timeout while waiting for state to become 'completed' (last state: 'doing', "
                 "timeout: 10m0s): raise timeouts.create of zelt_nexal_cloudproject to wait longer",
       -1, true},
      // A value that would climb out of its segment stays one segment.
      {"project with slashes", Config("p1/../../x"), nullptr,
       "Error calling /nexal/pn-1/cloudProject with params &{p1/../../x}:", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWith();
    if (!c.fault.is_null()) AddFault(c.fault);
    auto f = NewFixture();
    auto created = f->Create(c.config);
    EXPECT_THAT(created.error(), HasSubstr(c.error));
    if (c.recorded) {
      EXPECT_EQ(created.state, Stored());
    } else {
      EXPECT_TRUE(created.state.is_null());
    }
    const std::vector<std::string> calls = NexalCalls();
    // The test must stop here on fewer than two calls: calls[0] and calls[1] are read below, and
    // `calls.size() - 2` is unsigned and would wrap to a huge number.
    ASSERT_GE(calls.size(), 2u);
    if (c.polls >= 0) {
      EXPECT_EQ(calls.size() - 2, static_cast<size_t>(c.polls));
    }
    const std::string project = c.config["project_id"];
    if (c.name == "project with slashes") {
      // Only the slashes are escaped, since the dots can't act as path steps once they share a
      // segment with other text. The body of the POST, checked next for each row, carries the
      // project as it was configured.
      EXPECT_EQ(calls[0], "GET /nexal/pn-1/cloudProject/p1%2F..%2F..%2Fx");
    }
    EXPECT_EQ(calls[1], R"(POST /nexal/pn-1/cloudProject {"project":")" + project + R"("})");
    // For the row that never finishes, the elapsed time stands in for an exact poll count: the
    // wait must have lasted at least the 10m0s its message names.
    if (c.polls < 0) {
      EXPECT_GE(f->clock().Elapsed(), 10min);
    }
  }
}

// A 404 while polling means the API forgot a finished task.
TEST_F(NexalAttachmentTest, TaskGoneAtTheFirstPollCountsAsCompleted) {
  ResetWith();
  // The rule covers only the task paths, so the lookup and the POST before it are answered as
  // usual.
  AddFault(Fault("status", "GET", "/nexal/pn-1/task/*", {{"status", 404}, {"message", "gone"}}));
  auto f = NewFixture();
  auto created = f->Create(Config());
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created.state["id"], kId);
  // The lookup, the POST and one poll. The first poll comes after 10 s, and its 404 ends the wait
  // at once with success.
  EXPECT_EQ(NexalCalls().size(), 3u);
  EXPECT_EQ(f->clock().Elapsed(), 10s);
  EXPECT_TRUE(f->Logged(" on Nexal pn-1 completed"));
}

// Only a 404 means the attachment is gone; any other failure keeps it, so
// an outage never makes the host attach again. The read passes the API's
// error on as it came.
TEST_F(NexalAttachmentTest, RefreshDropsOnlyWhatTheApiDoesNotKnow) {
  // The stored fixture is given as a function, and each call of it resets the simulator and
  // attaches p1 again. The path and the name of the removed object are fixed for this attachment,
  // so those two functions ignore the state they are passed.
  ExpectReadFaults({.recorded = [] { return StoredFixture({"p1"}); },
                    .path = [](const Json&) { return "/nexal/pn-1/cloudProject/p1"; },
                    .removed = [](const Json&) { return "Attachment of project p1 to Nexal pn-1"; }},
                   CommonReadFaults(""));
}

// A destroy sends the DELETE without reading first, then polls the task it is given. On success
// the state is dropped; on any of these failures it must stay exactly as it was, so that the host
// still knows the attachment and can try again.
TEST_F(NexalAttachmentTest, DetachOutcomes) {
  struct Case {
    std::string name;
    Json attached;
    Json fault;
    std::string error;  // empty: detached
    size_t polls;
    Json timeouts = nullptr;  // the stored block
  };
  // With nothing attached the DELETE is still sent, yet the destroy succeeds without a poll. In
  // the last row the time-out is 30 s: after the poll at 29 s the next would come at 39 s, so four
  // polls are made and "doing" is the last state reported.
  const std::vector<Case> cases = {
      {"already detached", Json::array(), nullptr, "", 0},
      {"refused", {"p1"},
       Fault("status", "DELETE", "/nexal/pn-1/cloudProject/p1",
             {{"status", 403}, {"message", "no"}}),
       "Error 403: \"no\"", 0},
      {"answer without a task id", {"p1"},
       Fault("zero_id", "DELETE", "/nexal/pn-1/cloudProject/p1"),
       "calling /nexal/pn-1/cloudProject/p1:\n\t the answer holds no task id to wait for", 0},
      {"answer with a negative task id", {"p1"},
       Fault("malformed", "DELETE", "/nexal/pn-1/cloudProject/p1", {{"body", R"({"id":-1})"}}),
       "calling /nexal/pn-1/cloudProject/p1:\n\t the answer holds no task id to wait for", 0},
      {"task fails", {"p1"}, Fault("task_fails", "DELETE", "/nexal/pn-1/cloudProject/p1"),
       "Error waiting for nexal (pn-1) to attach to public cloud (p1): unexpected state 'error'",
       4},
      // Polled after 10 s, 13 s, 19 s and 29 s.
      {"task outlasts its timeout", {"p1"}, Fault("stuck", "GET", "/nexal/pn-1/task/*", {{"state", "doing"}}),
       "Error waiting for nexal (pn-1) to attach to public cloud (p1): timeout while waiting for state to "
       "become 'completed' (last state: 'doing', timeout: 30s): raise timeouts.delete of "
       "zelt_nexal_cloudproject to wait longer",
       4, {{"delete", "30s"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = StoredFixture(c.attached, c.fault);
    // The time-out for a destroy comes from the stored state, as a destroy has no configuration of
    // its own. `stored` is copied after this change so that the later comparison covers the
    // timeouts block too.
    if (!c.timeouts.is_null()) {
      Json state = f->state();
      state["timeouts"] = c.timeouts;
      f->SetState(state);
    }
    const Json stored = f->state();
    auto destroyed = f->Destroy();
    const std::vector<std::string> calls = NexalCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "DELETE /nexal/pn-1/cloudProject/p1");
    // Each call but the first is a poll, which also shows that no lookup comes before the DELETE.
    EXPECT_EQ(calls.size() - 1, c.polls);
    if (c.error.empty()) {
      EXPECT_TRUE(destroyed.ok()) << destroyed.error();
      EXPECT_TRUE(f->state().is_null());
    } else {
      EXPECT_THAT(destroyed.error(), HasSubstr(c.error));
      EXPECT_EQ(f->state(), stored);
    }
  }
}

// "PROJECT/NEXAL_ID" names an attachment in the API; the read that follows
// tells whether it exists, and the next plan is empty.
TEST_F(NexalAttachmentTest, ImportByProjectAndNexal) {
  // The project comes first in the import id, although the Nexal comes first in the API path and
  // in the resource id. Swapping the two parts would look up the wrong objects.
  struct Case {
    std::string import_id;
    std::string error;  // empty: imported
  };
  const std::string form = "is not PROJECT/NEXAL_ID formatted: ";
  const std::vector<Case> cases = {
      {"p1/pn-1", ""},
      {"p2/pn-1", "Cannot import non-existent remote object"},
      {"pn-1", form + "it has 1 parts separated by \"/\", not 2"},
      {"p1/pn-1/x", form + "it has 3 parts"},
      {"/pn-1", form + "PROJECT is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import_id);
    // Cloud project p2 exists but is not attached, so "p2/pn-1" is well formed and fails only when
    // the read finds no attachment.
    ResetWith({"p1"});
    auto f = NewFixture();
    auto imported = f->Import(c.import_id);
    if (!c.error.empty()) {
      EXPECT_THAT(imported.error(), HasSubstr(c.error));
      // True when the expected error starts with `form`, which marks the rows whose id cannot be
      // split into two non-empty parts. Those must be refused before any call is made.
      if (c.error.rfind(form, 0) == 0) {
        EXPECT_TRUE(NexalCalls().empty());
      }
      continue;
    }
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(imported.state, Stored());
    EXPECT_THAT(NexalCalls(), ElementsAre("GET /nexal/pn-1/cloudProject/p1"));
    auto plan = f->Plan(Config());
    ASSERT_TRUE(plan.ok()) << plan.error();
    // A planned value equal to the state means that the configuration asks for no change after the
    // import.
    EXPECT_EQ(plan.planned, f->state());
  }
}

// A project can't be changed in place, so the host replaces the resource. The old attachment has
// to be fully gone before the new one is looked up.
TEST_F(NexalAttachmentTest, ProjectChangeDetachesThenAttaches) {
  auto f = StoredFixture({"p1"});
  auto changed = f->Update(Config("p2"));
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_TRUE(changed.replaced);
  EXPECT_EQ(changed.state["id"], "nexal_pn-1-cloudproject_p2-attach");
  EXPECT_EQ(Attached(), Json::array({"p2"}));
  const std::vector<std::string> calls = NexalCalls();
  // Index 0 is the DELETE and 1 to 4 its polls; 5 is the lookup of p2, 6 the POST and 7 to 10 its
  // polls. The lookup at 5 therefore shows that the detach task was waited for.
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls[0], "DELETE /nexal/pn-1/cloudProject/p1");
  EXPECT_EQ(calls[5], "GET /nexal/pn-1/cloudProject/p2");
  EXPECT_EQ(calls[6], R"(POST /nexal/pn-1/cloudProject {"project":"p2"})");
}

TEST_F(NexalAttachmentTest, AttributesDefaultFromTheEnvironment) {
  struct Case {
    std::string name;
    std::optional<std::string> nexal, project;
    std::string first_call;
    std::string error;  // empty: attached
  };
  const std::vector<Case> cases = {
      {"both set", "pn-1", "p1", "GET /nexal/pn-1/cloudProject/p1", ""},
      // Empty values reach the API, which refuses the empty segment.
      {"neither set", std::nullopt, std::nullopt, "GET /nexal//cloudProject/",
       "Error calling /nexal//cloudProject with params &{}:\n\t \"Error 404: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWith();
    // Both variables must be in place before the create, whose configuration is empty, so the two
    // ids can come only from them. The objects live to the end of the loop body and so cover the
    // whole create.
    framework::ScopedEnv nexal("ZELT_NEXAL_ID", c.nexal);
    framework::ScopedEnv project("ZELT_PROJECT_ID", c.project);
    auto f = NewFixture();
    auto created = f->Create(Json::object());
    ASSERT_FALSE(NexalCalls().empty());
    // Two empty ids leave empty segments, which is why the path has a double slash and ends in
    // one.
    EXPECT_EQ(NexalCalls().front(), c.first_call);
    if (c.error.empty()) {
      ASSERT_TRUE(created.ok()) << created.error();
      EXPECT_EQ(created.state, Stored());
    } else {
      EXPECT_THAT(created.error(), HasSubstr(c.error));
    }
  }
}

}  // namespace
}  // namespace zelt

// What the three TCP types do when the API fails them or an object goes
// away behind the host's back: a 404 on read drops the object, a 404 on
// delete counts as deleted, anything else is an error in the type's words
// and the host keeps what it had.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "iploadbalancing_test_support.h"

namespace zelt {
namespace {

using ::testing::HasSubstr;
using testing::Json;

// Runs the same failures against the farm, the server and the frontend. Kinds() supplies what
// differs between them, namely configuration, path and error texts, so the tests themselves
// contain no branch on the type.
class TcpLifecycleTest : public testing::LbSimTest {
 protected:
  // The error functions take a path because the id in it is not known until the object exists.
  // `create` is given the collection, the other three the object's own path.
  struct Kind {
    const char* type;
    // A function and not a value, so that the server's configuration picks up farm_id_ at the time
    // of the call, after SetUp() has set it.
    std::function<Json()> config;
    std::string collection;  // the path objects are created on
    // The type's texts for a failure of the call on `path`.
    std::function<std::string(const std::string& path)> create, read, update, remove;
  };

  // The paths and texts for the server are built from farm_id_ at the time of this call. The loops
  // call it before SetUp() runs again for the row, so they depend on a rebuilt service giving the
  // farm the same id.
  std::vector<Kind> Kinds() {
    // Matches the faults below that answer 500 with the message "boom". The create texts end after
    // "Error 400: " instead, and the test appends the quoted message.
    const std::string boom = "Error 500: \"boom\"";
    const std::string servers = "/ipLoadbalancing/lb-1/tcp/farm/" + std::to_string(farm_id_) + "/server";
    const std::string farm = std::to_string(farm_id_);
    return {
        {testing::kFarmType, [] { return Json{{"service_name", "lb-1"}, {"zone", "gra"}}; },
         "/ipLoadbalancing/lb-1/tcp/farm",
         [](const std::string& p) { return "calling POST " + p + " :\n\t Error 400: "; },
         [boom](const std::string& p) { return "calling " + p + ":\n\t " + boom; },
         [boom](const std::string& p) { return "calling " + p + ":\n\t " + boom; },
         [boom](const std::string& p) { return "Error calling " + p + ": " + boom + " \n"; }},
        {testing::kServerType,
         [this] {
           // Captures `this` and reads the id when called; the test object outlives the table, so
           // the pointer stays valid.
           return Json{{"service_name", "lb-1"}, {"farm_id", farm_id_}, {"address", "192.0.2.10"},
                       {"status", "active"}};
         },
         servers,
         [farm](const std::string& p) { return "calling " + p + " with " + farm + ":\n\t Error 400: "; },
         [](const std::string& p) { return "calling " + p + " :\n\t \"Error 500: \\\"boom\\\"\""; },
         [boom, farm](const std::string& p) { return "calling " + p + " with " + farm + ":\n\t " + boom; },
         [boom](const std::string& p) { return "calling " + p + " :\n\t " + boom; }},
        {testing::kFrontendType,
         [] { return Json{{"service_name", "lb-1"}, {"port", "80"}, {"zone", "gra"}}; },
         "/ipLoadbalancing/lb-1/tcp/frontend",
         [](const std::string& p) { return "calling POST " + p + ":\n\t Error 400: "; },
         [boom](const std::string& p) { return "calling " + p + ":\n\t " + boom; },
         [boom](const std::string& p) { return "calling " + p + ":\n\t " + boom; },
         [boom](const std::string& p) { return "Error calling " + p + ": " + boom + " \n"; }},
    };
  }

  // Runs before the test and again for each combination of case and type, because a case may
  // delete its object or leave a fault behind.
  void SetUp() override {
    ResetService();
    farm_id_ = Made("/tcp/farm", {{"zone", "gra"}})["farmId"].get<int64_t>();
  }

  int64_t farm_id_ = 0;
};

TEST_F(TcpLifecycleTest, FailuresKeepTheObjectAndNotFoundDropsIt) {
  using Step = std::function<framework::FixtureResult(framework::Fixture&, const Json& config)>;
  // A case names the call that fails, the step that makes the host issue that call, and what must
  // be left afterwards.
  struct Case {
    std::string name;
    const char* method;
    int status;
    Step step;
    // An empty function stands for success and is tested as a boolean below, so a 404 row passes
    // nullptr here.
    std::function<std::string(const Kind&, const std::string& path)> error;  // null: none
    bool kept;
  };
  const Step refresh = [](framework::Fixture& f, const Json&) { return f.Refresh(); };
  const Step destroy = [](framework::Fixture& f, const Json&) { return f.Destroy(); };
  // The display name is an attribute of all three types and can be changed in place, so this step
  // leads to a PUT and not to a replacement.
  const Step update = [](framework::Fixture& f, const Json& config) {
    Json changed = config;
    changed["display_name"] = "changed";
    return f.Update(changed);
  };
  // The same 404 answer is no error for a read or a delete, and the object leaves the state in
  // both cases. With 500 the error is reported and the object stays, so that a later run can try
  // again.
  const std::vector<Case> cases = {
      {"deleted behind the host's back", "GET", 404, refresh, nullptr, false},
      {"read fails", "GET", 500, refresh, [](const Kind& k, const std::string& p) { return k.read(p); },
       true},
      {"already deleted", "DELETE", 404, destroy, nullptr, false},
      {"delete fails", "DELETE", 500, destroy,
       [](const Kind& k, const std::string& p) { return k.remove(p); }, true},
      {"update fails", "PUT", 500, update,
       [](const Kind& k, const std::string& p) { return k.update(p); }, true},
  };
  for (const Case& c : cases) {
    for (const Kind& kind : Kinds()) {
      SCOPED_TRACE(c.name + std::string(" / ") + kind.type);
      SetUp();
      auto f = NewFixture(kind.type);
      ASSERT_TRUE(f->Create(kind.config()).ok());
      // Built from the recorded id after the create, since the fault has to hit this one object.
      const std::string path = kind.collection + "/" + f->state()["id"].get<std::string>();
      // Added after the create, and bound to one method and one path, so the create runs
      // undisturbed and the step meets the failure.
      AddFault({{"kind", "status"}, {"method", c.method}, {"path", path}, {"status", c.status},
                {"message", "boom"}});
      auto result = c.step(*f, kind.config());
      if (c.error) {
        EXPECT_EQ(result.error(), c.error(kind, path));
      } else {
        EXPECT_TRUE(result.ok()) << result.error();
      }
      // Holds for both outcomes: the object is in the state exactly when the case says it is kept.
      EXPECT_EQ(f->state().is_null(), !c.kept);
      // A read that drops the object says so, whichever way it learnt of it.
      const bool dropped_by_read = !c.kept && std::string(c.method) == "GET";
      // The part after the last slash, so ".../tcp/farm/12" gives "12".
      const std::string id = path.substr(path.rfind('/') + 1);
      // Expected for the read that got a 404 and for no other case; the delete that got one drops
      // the object too, but without this message. The spaces around the id keep 12 from matching
      // inside 112.
      EXPECT_EQ(f->Logged(" " + id + " of "), dropped_by_read);
      EXPECT_EQ(f->Logged(" no longer exists: removed from the state"), dropped_by_read);
    }
  }
}

TEST_F(TcpLifecycleTest, CreateRefusedRecordsNothing) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.type);
    SetUp();
    // The fault sits on the collection's path, the one a create posts to.
    AddFault({{"kind", "status"}, {"method", "POST"}, {"path", kind.collection}, {"status", 400},
              {"message", "no"}});
    auto f = NewFixture(kind.type);
    auto created = f->Create(kind.config());
    // The type's text ends where the API's message begins, and the message "no" follows in quotes.
    EXPECT_EQ(created.error(), kind.create(kind.collection) + "\"no\"");
    EXPECT_TRUE(f->state().is_null());
  }
}

// A farm deleted behind the host's back takes its servers with it: the next
// refresh drops both, and the frontend that used it keeps its last farm id
// until the plan gives it the new farm's.
TEST_F(TcpLifecycleTest, AFarmDeletedOutsideReleasesItsServers) {
  auto farm = NewFixture(testing::kFarmType);
  ASSERT_TRUE(farm->Create({{"service_name", "lb-1"}, {"zone", "gra"}}).ok());
  // A string in the state, as the path needs it; the configurations below want a number and
  // convert it with std::stoll.
  const std::string farm_id = farm->state()["id"];
  auto server = NewFixture(testing::kServerType);
  ASSERT_TRUE(server->Create({{"service_name", "lb-1"}, {"farm_id", std::stoll(farm_id)},
                              {"address", "192.0.2.10"}, {"status", "active"}})
                  .ok());
  auto frontend = NewFixture(testing::kFrontendType);
  const Json frontend_config = {{"service_name", "lb-1"}, {"port", "80"}, {"zone", "gra"},
                                {"default_farm_id", std::stoll(farm_id)}};
  ASSERT_TRUE(frontend->Create(frontend_config).ok());

  ASSERT_EQ(Api("DELETE", "/ipLoadbalancing/lb-1/tcp/farm/" + farm_id).status, 200);
  // Neither refresh may fail: for the server it is its farm that is gone, which must count as the
  // server being gone as well.
  for (auto* f : {farm.get(), server.get()}) {
    auto refreshed = f->Refresh();
    EXPECT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_TRUE(f->state().is_null());
  }
  ASSERT_TRUE(frontend->Refresh().ok());
  // The id now points to a farm that no longer exists. It stays in the state, so the next plan has
  // an old value to compare with the new farm's id.
  EXPECT_EQ(frontend->state()["default_farm_id"], std::stoll(farm_id));
  // Destroying a server whose farm is gone succeeds too.
  server->SetState({{"id", "1"}, {"service_name", "lb-1"}, {"farm_id", std::stoll(farm_id)},
                    {"address", "192.0.2.10"}, {"status", "active"}});
  // The refresh above had already dropped the server, so its state is put back by hand to give the
  // destroy something to delete.
  EXPECT_TRUE(server->Destroy().ok());
}

}  // namespace
}  // namespace zelt

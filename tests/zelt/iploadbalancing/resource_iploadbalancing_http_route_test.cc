// zelt_iploadbalancing_http_route against zelt-sim, driven like the host drives it.
#include <functional>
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

// Path of the routes of lb-1, from which the tests build the calls and errors they expect. They
// take a route through create, update, replacement, refresh and destroy, comparing three things:
// the calls in the journal, the object the simulator holds and the state the fixture keeps. Table
// rows reset the service first, and ids known only after that reach the row through functions or
// placeholders. The failure rows check the state as closely as the error, since a route that
// exists but is missing from the state would no longer be managed.
const std::string kRoutes = "/ipLoadbalancing/lb-1/http/route";

class HttpRouteTest : public testing::LbSimTest {
 protected:
  // The action is passed as a list even when there is one, as the attribute is a collection.
  // Members of others are laid over the result, replacing whole top-level members.
  static Json Config(Json action, const Json& others = Json::object()) {
    Json config = {{"service_name", "lb-1"}, {"action", std::move(action)}};
    config.update(others);
    return config;
  }
  static std::string MakeFrontend() {
    return MadeId("/tcp/frontend", {{"port", "80"}, {"zone", "gra"}}, "frontendId");
  }
  // The status is there to be lost: an update to a redirection without one must not keep the 403.
  static Json Reject() { return Json::array({{{"type", "reject"}, {"status", 403}}}); }
};

TEST_F(HttpRouteTest, CreateSendsTheActionAndWhatIsSetThenReadsBack) {
  // The farm and the frontend have the same ids after every reset.
  std::string farm, frontend;
  // Assigns farm and frontend by reference, so the ids are at hand both when the rows are built
  // and in later runs of the same function.
  auto reset = [&] {
    ResetService();
    farm = MadeId("/tcp/farm", {{"zone", "gra"}}, "farmId");
    frontend = MakeFrontend();
    ClearJournal();
  };
  reset();
  // The rows embed the ids as they are built, so a reset has to run before this call. A farm as
  // target is text and is sent in quotes, while frontend_id is a number, hence std::stoi and no
  // quotes in the expected body.
  ExpectCreateBodies(testing::kRouteType, kRoutes, /*reads_back=*/true, {
      {"only the action type", Config(Json::array({{{"type", "reject"}}})),
       R"({"action":{"type":"reject"}})"},
      {"a redirection with its status",
       Config(Json::array({{{"type", "redirect"}, {"target", "https://example.net/"}, {"status", 301}}})),
       R"({"action":{"target":"https://example.net/","status":301,"type":"redirect"}})"},
      {"everything, to a farm",
       Config(Json::array({{{"type", "farm"}, {"target", farm}}}),
              {{"display_name", "web"}, {"weight", 3}, {"frontend_id", std::stoi(frontend)}}),
       R"({"weight":3,"action":{"target":")" + farm + R"(","type":"farm"},"displayName":"web","frontendId":)" +
           frontend + "}"},
  }, reset, [](const CreateBody& row, framework::Fixture& f) {
    // What the service reports, also for the computed frontend the
    // configuration left out; the zero it reports for a weight or name left
    // out stays null, as the configuration has it.
    EXPECT_EQ(f.state()["frontend_id"], row.config.value("frontend_id", 0));
    // The default is a null Json: the last row wants 3 here, the first two want null and not 0.
    EXPECT_EQ(f.state()["weight"], row.config.value("weight", Json()));
    EXPECT_EQ(f.state()["display_name"], row.config.value("display_name", Json()));
  });
}

TEST_F(HttpRouteTest, OnlyTheFirstActionInTheSetsOrderIsSent) {
  auto f = NewFixture(testing::kRouteType);
  // The order in the state need not be the order written here, so the test reads which action came
  // first instead of assuming it.
  auto created = f->Create(Config(Json::array(
      {{{"type", "redirect"}, {"target", "https://example.net/"}}, {{"type", "reject"}}})));
  ASSERT_TRUE(created.ok()) << created.error();
  ASSERT_EQ(created.state["action"].size(), 2u);
  const Json first = created.state["action"][0];
  // The create's POST is the first call, recorded as method, path and body, so the body begins at
  // the first brace.
  const std::string post = Calls().front();
  const Json sent = Json::parse(post.substr(post.find('{')))["action"];
  EXPECT_EQ(sent["type"], first["type"]);
  // Only the redirection has a target, so its presence must agree with the type; a mixture of the
  // two actions would fail here.
  EXPECT_EQ(sent.contains("target"), first["type"] == "redirect");
  EXPECT_EQ(SimObject("/http/route/" + created.state["id"].get<std::string>())["action"]["type"],
            first["type"]);
}

TEST_F(HttpRouteTest, UpdatesInPlaceSendingWhatTheUserCleared) {
  const Json start = Config(Reject(), {{"display_name", "web"}, {"weight", 3}});
  struct Case {
    std::string name;
    // A function, because the frontend's id is only known once the row has reset the service and
    // made it.
    std::function<Json(const std::string& frontend)> config;
    std::function<std::string(const std::string& frontend)> body;
    Json stored;  // members of the route the API holds afterwards
  };
  // Cleared attributes are sent as null, but the API does not hold them alike: the weight becomes
  // 0 and the display name null. A new action replaces the old one entirely, so its status ends up
  // null.
  const std::vector<Case> cases = {
      {"display name and weight removed", [](auto&) { return Config(Reject()); },
       [](auto&) { return R"({"weight":null,"action":{"status":403,"type":"reject"},"displayName":null})"; },
       {{"displayName", nullptr}, {"weight", 0}}},
      {"another action, replaced whole",
       [](auto&) {
         return Config(Json::array({{{"type", "redirect"}, {"target", "https://example.net/"}}}),
                       {{"display_name", "web"}, {"weight", 3}});
       },
       [](auto&) {
         return R"({"weight":3,"action":{"target":"https://example.net/","type":"redirect"},"displayName":"web"})";
       },
       {{"action",
         {{"type", "redirect"}, {"target", "https://example.net/"}, {"status", nullptr}}}}},
      {"onto a frontend",
       [](auto& frontend) {
         return Config(Reject(), {{"display_name", "web"}, {"weight", 3},
                                  {"frontend_id", std::stoi(frontend)}});
       },
       [](auto& frontend) {
         return R"({"weight":3,"action":{"status":403,"type":"reject"},"displayName":"web","frontendId":)" +
                frontend + "}";
       },
       Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetService();
    const std::string frontend = MakeFrontend();
    auto f = NewFixture(testing::kRouteType);
    auto created = f->Create(start);
    ASSERT_TRUE(created.ok()) << created.error();
    const std::string id = created.state["id"];
    // Number of calls made so far; the comparison below starts there and leaves out the create.
    const size_t before = Calls().size();

    const Json config = c.config(frontend);
    auto updated = f->Update(config);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_FALSE(updated.replaced);
    // The id must survive, which together with the replaced flag shows that the route was changed
    // and not made anew.
    EXPECT_EQ(updated.state["id"], id);
    const std::vector<std::string> calls = Calls();
    EXPECT_THAT(std::vector<std::string>(calls.begin() + before, calls.end()),
                ElementsAre("PUT " + kRoutes + "/" + id + " " + c.body(frontend),
                            "GET " + kRoutes + "/" + id));
    const Json route = SimObject("/http/route/" + id);
    for (const auto& [key, value] : c.stored.items()) EXPECT_EQ(route[key], value) << key;
    // The next plan, after a refresh, changes nothing.
    ASSERT_TRUE(f->Refresh().ok());
    // Shows that the weight of 0 the API holds after a null does not come back as a difference
    // from a configuration without a weight.
    EXPECT_TRUE(PlansNothing(*f, config));
  }
}

TEST_F(HttpRouteTest, AnotherServiceReplacesTheRoute) {
  // Both services must exist, as the route is deleted from lb-1 and made again in lb-2.
  Reset({{"ipLoadbalancing", Json::array({{{"serviceName", "lb-1"}, {"zone", {"gra"}}},
                                          {{"serviceName", "lb-2"}, {"zone", {"gra"}}}})}});
  auto f = NewFixture(testing::kRouteType);
  auto created = f->Create(Config(Reject()));
  ASSERT_TRUE(created.ok()) << created.error();
  Json moved = Config(Reject());
  moved["service_name"] = "lb-2";
  auto replaced = f->Update(moved);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_TRUE(replaced.replaced);
  const std::string id = replaced.state["id"];
  // IsSupersetOf ignores order and other calls. It is enough that the old route was deleted under
  // lb-1 and the new one read under lb-2.
  EXPECT_THAT(Calls(),
              ::testing::IsSupersetOf({"DELETE " + kRoutes + "/" +
                                           created.state["id"].get<std::string>(),
                                       "GET /ipLoadbalancing/lb-2/http/route/" + id}));
}

// Only a 404 means the route is gone. Any other failure is an error, so an
// outage never makes the host forget a route and create it again.
TEST_F(HttpRouteTest, RefreshDropsOnlyWhatTheApiDoesNotKnow) {
  ExpectReadFaults({.recorded =
                        [] {
                          ResetService();
                          auto f = NewFixture(testing::kRouteType);
                          // EXPECT and not ASSERT, because a failing ASSERT returns without a
                          // value and this lambda has to return the fixture.
                          EXPECT_TRUE(f->Create(Config(Reject())).ok());
                          return f;
                        },
                    .path = [](const Json& state) { return kRoutes + "/" + state["id"].get<std::string>(); },
                    .removed =
                        [](const Json& state) {
                          return "HTTP route " + state["id"].get<std::string>() + " of service lb-1";
                        }},
                   CommonReadFaults("calling {path}:\n\t "));
}

TEST_F(HttpRouteTest, FailuresKeepTrackOfTheRoute) {
  using Step = std::function<framework::FixtureResult(framework::Fixture&)>;
  const Step create = [](framework::Fixture& f) { return f.Create(Config(Reject())); };
  const Step update = [](framework::Fixture& f) {
    return f.Update(Config(Reject(), {{"display_name", "new"}}));
  };
  const Step destroy = [](framework::Fixture& f) { return f.Destroy(); };
  struct Case {
    std::string name;
    bool existing;  // a route is created first
    // Runs after the existing route is made and just before the step. It gets that route's path,
    // or an empty string when the row has none.
    std::function<void(const std::string& route)> before;
    Step step;
    std::string error;  // empty: success; {route} stands for the route's path
    bool recorded;      // the route is in the state afterwards
  };
  const auto no_change = [](const std::string&) {};
  const auto failing = [](const char* method) {
    // Copies the method pointer, since the returned lambda outlives this call and a captured
    // reference would dangle. The faults are set only when the row runs.
    return [method](const std::string&) { AddFault(Fails(method, "/http/route/*")); };
  };
  // The first two rows need no injected fault: farm 999 does not exist, and a service name with
  // slashes is escaped to %2F, so it cannot lead to lb-2 and ends in a 404. With the GET failing,
  // the POST has still made the route, so the state must hold it.
  const std::vector<Case> cases = {
      {"create refused", false, no_change,
       [](framework::Fixture& f) {
         return f.Create(Config(Json::array({{{"type", "farm"}, {"target", "999"}}})));
       },
       "calling POST /ipLoadbalancing/lb-1/http/route :\n\t Error 400: \"Invalid parameter "
       "action.target",
       false},
      {"service name stays one path segment", false, no_change,
       [](framework::Fixture& f) {
         Json config = Config(Reject());
         config["service_name"] = "lb-1/../lb-2";
         return f.Create(config);
       },
       "calling POST /ipLoadbalancing/lb-1%2F..%2Flb-2/http/route :\n\t Error 404", false},
      // The route exists: the host keeps it, marked for replacement.
      {"read after create fails", false, failing("GET"), create,
       "calling {route}:\n\t Error 500: \"boom\"", true},
      {"update fails", true, failing("PUT"), update,
       "calling {route}:\n\t Error 500: \"boom\"", true},
      {"delete fails", true, failing("DELETE"), destroy,
       "Error calling {route}: Error 500: \"boom\" \n", true},
      {"delete of a route already gone", true,
       [](const std::string& route) { ASSERT_EQ(Api("DELETE", route).status, 200); }, destroy, "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetService();
    auto f = NewFixture(testing::kRouteType);
    if (c.existing) {
      ASSERT_TRUE(create(*f).ok());
    }
    const Json stored = f->state();
    // Without an existing route the state is null and has no id to read, hence the empty path.
    const std::string existing = c.existing ? kRoutes + "/" + stored["id"].get<std::string>() : "";
    c.before(existing);
    auto result = c.step(*f);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error();
    } else {
      std::string error = c.error;
      if (auto at = error.find("{route}"); at != std::string::npos) {
        const Json now = f->state();
        // The 7 is the length of "{route}". The id comes from the state after the step, as a
        // create only yields it then.
        error.replace(at, 7, kRoutes + "/" + (now.is_null() ? "" : now["id"].get<std::string>()));
      }
      EXPECT_THAT(result.error(), HasSubstr(error));
    }
    EXPECT_EQ(f->state().is_null(), !c.recorded);
    // After a failed update or delete the state must be unchanged, so the refused display name
    // "new" may not appear in it.
    if (c.existing && c.recorded) {
      EXPECT_EQ(f->state(), stored);
    }
  }
}

}  // namespace
}  // namespace zelt

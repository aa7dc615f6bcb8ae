// Test support for the load balancer's types: service lb-1 in zone gra,
// objects made behind the provider's back with signed calls, and the
// resource types under their registered names.
#ifndef ZELT_TESTS_ZELT_IPLOADBALANCING_TEST_SUPPORT_H_
#define ZELT_TESTS_ZELT_IPLOADBALANCING_TEST_SUPPORT_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/testing/fixture.h"
#include "sim_test_support.h"
#include "zelt/provider.h"

namespace zelt::testing {

inline constexpr char kFarmType[] = "zelt_iploadbalancing_tcp_farm";
inline constexpr char kServerType[] = "zelt_iploadbalancing_tcp_farm_server";
inline constexpr char kFrontendType[] = "zelt_iploadbalancing_tcp_frontend";
inline constexpr char kRouteType[] = "zelt_iploadbalancing_http_route";
inline constexpr char kRuleType[] = "zelt_iploadbalancing_http_route_rule";
inline constexpr char kRefreshType[] = "zelt_iploadbalancing_refresh";

class LbSimTest : public SimTest {
 protected:
  void SetUp() override { ResetService(); }

  // Service lb-1 alone, with these properties added (e.g. "tasks",
  // "pendingChanges").
  static void ResetService(const Json& properties = Json::object()) {
    Json service = {{"serviceName", "lb-1"},
                    {"zone", {"gra"}},
                    {"offer", "lb1"},
                    {"state", "ok"},
                    {"ipLoadbalancing", "198.51.100.1"}};
    service.update(properties);
    Reset({{"ipLoadbalancing", Json::array({service})}});
  }

  // A fixture of the whole provider that drives `type`.
  static std::unique_ptr<framework::Fixture> NewFixture(const char* type) {
    auto f = std::make_unique<framework::Fixture>(Provider(), Meta());
    f->UseResource(type);
    return f;
  }

  // Creates an object of lb-1 behind the provider's back; its answer.
  static Json Made(const std::string& what, const Json& body) {
    auto reply = Api("POST", "/ipLoadbalancing/lb-1" + what, body.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }
  // The provider's calls under /ipLoadbalancing since the last reset.
  using SimTest::Calls;
  static std::vector<std::string> Calls() { return SimTest::Calls("/ipLoadbalancing"); }

  // The id member `key` of what Made() answers, as text.
  static std::string MadeId(const std::string& what, const Json& body, const std::string& key) {
    return Made(what, body)[key].dump();
  }

  // Farm `id` of lb-1 as the simulator holds it.
  static Json SimFarm(int64_t id) { return SimObject("/tcp/farm/" + std::to_string(id)); }
  // The object at `what` under lb-1 as the simulator holds it.
  static Json SimObject(const std::string& what) {
    return Api("GET", "/ipLoadbalancing/lb-1" + what).json();
  }
  // A fault: `method` on `what` under lb-1 answers `status` "boom".
  static Json Fails(const std::string& method, const std::string& what, int status = 500) {
    return {{"kind", "status"}, {"method", method}, {"path", "/ipLoadbalancing/lb-1" + what},
            {"status", status}, {"message", "boom"}};
  }

  // `config` with the members of `change`; a member null in `change` is
  // removed, as a user deletes a line of the configuration.
  static Json Changed(Json config, const Json& change) {
    for (const auto& [key, value] : change.items()) {
      if (value.is_null()) {
        config.erase(key);
      } else {
        config[key] = value;
      }
    }
    return config;
  }

  // A row of a create table: a configuration and the body its create sends.
  struct CreateBody {
    std::string name;
    Json config;
    std::string body;
  };
  // Each row on a service just made by `reset`: the create of `type` POSTs
  // the row's body to `collection`, then makes no other call but, when the
  // type reads back what it made (`reads_back`), one GET of the new object;
  // `also` checks what more a row says of it; the next plan is empty.
  static void ExpectCreateBodies(
      const char* type, const std::string& collection, bool reads_back,
      const std::vector<CreateBody>& rows, const std::function<void()>& reset,
      const std::function<void(const CreateBody&, framework::Fixture&)>& also = {}) {
    for (const CreateBody& row : rows) {
      SCOPED_TRACE(row.name);
      reset();
      auto f = NewFixture(type);
      auto created = f->Create(row.config);
      ASSERT_TRUE(created.ok()) << created.error();
      std::vector<std::string> expected = {"POST " + collection + " " + row.body};
      if (reads_back) expected.push_back("GET " + collection + "/" + created.state["id"].get<std::string>());
      EXPECT_EQ(Calls(), expected);
      if (also) also(row, *f);
      EXPECT_TRUE(PlansNothing(*f, row.config));
    }
  }

  // Whether planning `config` against the recorded object changes nothing.
  static bool PlansNothing(framework::Fixture& f, const Json& config) {
    auto plan = f.Plan(config);
    EXPECT_TRUE(plan.ok()) << plan.error();
    return plan.ok() && plan.planned == f.state();
  }
};

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_IPLOADBALANCING_TEST_SUPPORT_H_

// Test support for the HTTP route, rule and refresh types: the simulator of
// sim_test_support.h with one load-balancer service, "lb-1" in zone "gra",
// and the objects a test needs made by another client of the API.
#ifndef ZELT_TESTS_ZELT_IPLOADBALANCING_HTTP_TEST_SUPPORT_H_
#define ZELT_TESTS_ZELT_IPLOADBALANCING_HTTP_TEST_SUPPORT_H_

#include <string>

#include <gtest/gtest.h>

#include "sim_test_support.h"

namespace zelt::testing {

class LbHttpSimTest : public SimTest {
 protected:
  static constexpr char kService[] = "lb-1";

  // Back to the test account with the services lb-1, with these of its
  // properties (e.g. "tasks", "pendingChanges"), and lb-2; faults and the
  // journal are cleared.
  static void ResetService(const Json& properties = Json::object()) {
    Json service = {{"serviceName", kService}, {"zone", Json::array({"gra"})}, {"state", "ok"}};
    service.update(properties);
    const Json other = {{"serviceName", "lb-2"}, {"zone", Json::array({"gra"})}, {"state", "ok"}};
    Reset(Json{{"ipLoadbalancing", Json::array({service, other})}});
  }

  // POSTs `body` under /ipLoadbalancing/lb-1 and answers the id member
  // `id_key` of the answer, as text.
  static std::string Make(const std::string& path, const Json& body, const std::string& id_key) {
    auto reply = Api("POST", std::string("/ipLoadbalancing/") + kService + path, body.dump());
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    return std::to_string(reply.json().value(id_key, int64_t{0}));
  }
  static std::string MakeFarm() { return Make("/tcp/farm", {{"zone", "gra"}}, "farmId"); }
  static std::string MakeFrontend() {
    return Make("/tcp/frontend", {{"port", "80"}, {"zone", "gra"}}, "frontendId");
  }
  static std::string MakeRoute(const Json& body) { return Make("/http/route", body, "routeId"); }

  // An object under /ipLoadbalancing/lb-1 as the API holds it now.
  static Json Fetch(const std::string& path) {
    return Api("GET", std::string("/ipLoadbalancing/") + kService + path).json();
  }

  // The provider's calls under /ipLoadbalancing since the last reset.
  static std::vector<std::string> Calls() { return SimTest::Calls("/ipLoadbalancing"); }

  // A fault answering `status` "boom" to `method` on `path` (under lb-1).
  static Json Fails(const std::string& method, const std::string& path, int status = 500) {
    return {{"kind", "status"},   {"method", method}, {"path", std::string("/ipLoadbalancing/") + kService + path},
            {"status", status}, {"message", "boom"}};
  }
};

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_IPLOADBALANCING_HTTP_TEST_SUPPORT_H_

// Test support for the public-cloud types: the simulator of SimTest reset to
// project "p1" (regions GRA1 and BHS3), fixtures of the whole provider, and
// the calls under /cloud read back from the journal.
#ifndef ZELT_TESTS_ZELT_CLOUD_TEST_SUPPORT_H_
#define ZELT_TESTS_ZELT_CLOUD_TEST_SUPPORT_H_

#include <memory>
#include <string>
#include <vector>

#include "framework/testing/fixture.h"
#include "sim_test_support.h"
#include "zelt/provider.h"

namespace zelt::testing {

class CloudSimTest : public SimTest {
 protected:
  // The tenant of "p1", as its credentials script names it.
  static constexpr char kTenantId[] = "9f2c4e1ab37d";
  static constexpr char kTenantName[] = "4711";

  // Project "p1" with regions GRA1 (services network, instance) and BHS3 (no
  // services), each pending state lasting one poll; `extra` is merged in.
  static void ResetCloud(const Json& extra = Json::object()) {
    Json gra1 = {{"name", "GRA1"},
                 {"continentCode", "EU"},
                 {"datacenterLocation", "GRA"},
                 {"services", Json::array({{{"name", "network"}, {"status", "UP"}},
                                           {{"name", "instance"}, {"status", "DOWN"}}})}};
    Json bhs3 = {{"name", "BHS3"}, {"continentCode", "NA"}, {"datacenterLocation", "BHS"}};
    Json fixtures = {{"settings", {{"polls", 1}}},
                     {"cloudProjects", Json::array({{{"id", "p1"},
                                                     {"tenantId", kTenantId},
                                                     {"tenantName", kTenantName},
                                                     {"regions", Json::array({gra1, bhs3})}}})}};
    fixtures.update(extra);
    Reset(fixtures);
  }

  // A fixture of the whole provider that drives `type`, a resource or a
  // data source.
  static std::unique_ptr<framework::Fixture> NewFixture(const std::string& type) {
    auto f = std::make_unique<framework::Fixture>(Provider(), Meta());
    if (type.rfind("zelt_cloud_region", 0) == 0 || type.rfind("zelt_publiccloud_region", 0) == 0) {
      f->UseDataSource(type);
    } else {
      f->UseResource(type);
    }
    return f;
  }

  // `text` with every "{id}" replaced by `id`, for tables written before the
  // API chose the id.
  static std::string WithId(std::string text, const std::string& id) {
    constexpr std::string_view kMark = "{id}";
    for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + id.size())) {
      text.replace(at, kMark.size(), id);
    }
    return text;
  }

  // The API calls under /cloud since the last reset (SimTest::Calls).
  static std::vector<std::string> Calls() { return SimTest::Calls("/cloud"); }

  // SimTest::Api with JSON bodies: the answer, or null when it is not a 200.
  static Json Api(const std::string& method, const std::string& path, const Json& body = nullptr) {
    auto reply = SimTest::Api(method, path, body.is_null() ? "" : body.dump());
    EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body;
    return reply.status == 200 ? reply.json() : Json();
  }

  // A network of "p1" in both regions that is already ACTIVE, made as
  // another client would; the journal is cleared afterwards.
  static std::string ActiveNetwork(const std::string& name = "backend") {
    Json made = Api("POST", "/cloud/project/p1/network/private", {{"name", name}});
    const std::string id = made.value("id", "");
    std::string status;
    for (int poll = 0; poll < 5 && status != "ACTIVE"; ++poll) {
      status = Api("GET", "/cloud/project/p1/network/private/" + id).value("status", "");
    }
    EXPECT_EQ(status, "ACTIVE");
    ClearJournal();
    return id;
  }
};

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_CLOUD_TEST_SUPPORT_H_

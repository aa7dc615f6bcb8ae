// The zelt_domain_zone data source against zelt-sim.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dns_test_support.h"
#include "framework/testing/fixture.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;

class DnsZoneDataSourceTest : public testing::DnsSimTest {};

// Each row reads the same fixture zone. A row with its own answer replaces what the API sends,
// which allows an answer with missing keys.
TEST_F(DnsZoneDataSourceTest, ReadsTheZonesProperties) {
  struct Case {
    std::string name;
    Json answer;  // null: the simulator's own answer for the fixture zone
    std::vector<std::string> name_servers;
    bool anycast;
    bool dnssec;
    std::string last_update;
  };
  // The second answer lacks hasDnsAnycast and lastUpdate. They must read as false and empty,
  // although the fixture zone has true and a date.
  const std::vector<Case> cases = {
      // The set keeps each name server once.
      {"fixture zone", nullptr, {"dns1.zelt.net", "ns1.zelt.net"}, true, false,
       "2024-05-01T10:00:00+02:00"},
      {"keys missing from the answer", {{"nameServers", Json::array()}, {"dnssecSupported", true}},
       {}, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset also clears the fault of the previous row. One name server is listed twice, so
    // three entries must come back as two.
    ResetZones(Json::array({{{"name", "example.org"},
                             {"nameServers", {"ns1.zelt.net", "dns1.zelt.net", "ns1.zelt.net"}},
                             {"hasDnsAnycast", true},
                             {"dnssecSupported", false},
                             {"lastUpdate", "2024-05-01T10:00:00+02:00"}}}));
    if (!c.answer.is_null()) {
      AddFault({{"kind", "malformed"}, {"method", "GET"}, {"path", "/domain/zone/example.org"},
                {"body", c.answer.dump()}});
    }
    framework::Fixture f(DataSource("zelt_domain_zone"), Meta(), "zelt_domain_zone");
    auto read = f.Read({{"name", "example.org"}});
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.state["id"], "example.org");
    EXPECT_EQ(read.state["name"], "example.org");
    EXPECT_EQ(read.state["has_dns_anycast"], c.anycast);
    EXPECT_EQ(read.state["dnssec_supported"], c.dnssec);
    EXPECT_EQ(read.state["last_update"], c.last_update);
    std::vector<std::string> servers = read.state["name_servers"];
    // Order does not matter here, but a repeated name would still fail, because each element has
    // to be matched exactly once.
    EXPECT_THAT(servers, ::testing::UnorderedElementsAreArray(c.name_servers));
    // A single GET has to supply all the attributes.
    EXPECT_THAT(Calls(), ElementsAre("GET /domain/zone/example.org"));
  }
}

TEST_F(DnsZoneDataSourceTest, UnknownZoneFailsWithTheQuotedApiError) {
  ResetZones(Json::array({Zone("example.org")}));
  framework::Fixture f(DataSource("zelt_domain_zone"), Meta(), "zelt_domain_zone");
  auto read = f.Read({{"name", "nope.org"}});
  // The API error is quoted again inside this message, so its own opening quote shows up with a
  // backslash.
  EXPECT_THAT(read.error(), HasSubstr("Error calling /domain/zone/nope.org:\n\t \"Error 404: \\\""));
  EXPECT_TRUE(read.state.is_null());
}

}  // namespace
}  // namespace zelt

// zelt_cloud_region and zelt_cloud_regions against zelt-sim.
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud_test_support.h"
#include "framework/testing/scoped_env.h"

namespace zelt {
namespace {

using ::testing::HasSubstr;
using testing::Json;

// Adds nothing to the base fixture. The simulator outlives one test, so the tests here start with
// a ResetCloud and do not rely on what an earlier one left.
class CloudRegionTest : public testing::CloudSimTest {};

TEST_F(CloudRegionTest, OneRegion) {
  // GRA1 lists "network" twice: the first one stays.
  Json gra1 = {{"name", "GRA1"},
               {"continentCode", "EU"},
               {"datacenterLocation", "GRA"},
               {"services", Json::array({{{"name", "network"}, {"status", "UP"}},
                                         {{"name", "instance"}, {"status", "DOWN"}},
                                         {{"name", "network"}, {"status", "DOWN"}}})}};
  // ResetCloud merges its argument key by key at the top level, so this "cloudProjects" replaces
  // the default project list whole, while the default "settings" stay.
  ResetCloud({{"cloudProjects",
               Json::array({{{"id", "p1"},
                             {"regions", Json::array({gra1, {{"name", "BHS3"}, {"continentCode", "NA"}}})}}})}});
  struct Case {
    std::string type;
    std::string name;
    Json services;
    std::string continent;
  };
  // Services are expected sorted by name, not in the API's order: GRA1 lists network, instance,
  // network and the state holds instance DOWN, then network UP. BHS3 has no "services" key at all
  // and must still give an empty list, not null.
  const std::vector<Case> cases = {
      {"zelt_cloud_region", "GRA1",
       Json::array({{{"name", "instance"}, {"status", "DOWN"}}, {{"name", "network"}, {"status", "UP"}}}),
       "EU"},
      {"zelt_publiccloud_region", "BHS3", Json::array(), "NA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.name);
    auto f = NewFixture(c.type);
    auto read = f->Read({{"project_id", "p1"}, {"name", c.name}});
    ASSERT_TRUE(read.ok()) << read.error();
    // The id joins project and region with an underscore, as in "p1_GRA1".
    EXPECT_EQ(read.state["id"], "p1_" + c.name);
    EXPECT_EQ(read.state["services"], c.services);
    EXPECT_EQ(read.state["continent_code"], c.continent);
    // The camel-case attribute repeats the snake-case one, so both must hold the same text.
    EXPECT_EQ(read.state["continentCode"], c.continent);
    // Compared with each other and not with a fixed text, because BHS3 has no datacenterLocation
    // in this fixture.
    EXPECT_EQ(read.state["datacenterLocation"], read.state["datacenter_location"]);
    EXPECT_TRUE(f->Logged("[DEBUG] Will read public cloud region " + c.name + " for project: p1"));
  }
  // The journal is not cleared between the cases, so it shows one GET per read, in the order of
  // the table.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GET /cloud/project/p1/region/GRA1",
                                               "GET /cloud/project/p1/region/BHS3"}));
}

TEST_F(CloudRegionTest, RegionNames) {
  ResetCloud({{"cloudProjects", Json::array({{{"id", "p1"}, {"regions", Json::array({{{"name", "GRA1"}}, {{"name", "BHS3"}}})}},
                                              {{"id", "empty"}}})}});
  struct Case {
    std::string project;
    Json names;
  };
  // The API lists GRA1 before BHS3, but the state holds them sorted. Project "empty" has no
  // "regions" key and gives an empty list.
  for (const Case& c : std::vector<Case>{{"p1", {"BHS3", "GRA1"}}, {"empty", Json::array()}}) {
    SCOPED_TRACE(c.project);
    auto f = NewFixture("zelt_cloud_regions");
    auto read = f->Read({{"project_id", c.project}});
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.state["id"], c.project);
    EXPECT_EQ(read.state["names"], c.names);
  }
  auto f = NewFixture("zelt_publiccloud_regions");
  ASSERT_TRUE(f->Read({{"project_id", "p1"}}).ok());
  // The log line keeps the API's order, unlike the sorted "names" in the state.
  EXPECT_TRUE(f->Logged("[DEBUG] Read Public Cloud Regions [GRA1 BHS3]"));
}

TEST_F(CloudRegionTest, ApiErrorsAndMissingProject) {
  ResetCloud();
  struct Case {
    std::string type;
    Json config;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"zelt_cloud_region", {{"project_id", "p1"}, {"name", "XX1"}},
       "Error calling /cloud/project/p1/region/XX1:\n\t \"Error 404: "},
      {"zelt_cloud_regions", {{"project_id", "p9"}}, "Error calling /cloud/project/p9/region:\n\t \"Error 404: "},
      {"zelt_cloud_regions", Json::object(), "\"project_id\": required field is not set"},
      {"zelt_cloud_region", {{"name", "GRA1"}}, "\"project_id\": required field is not set"},
  };
  // The last two cases expect project_id to count as missing; a ZELT_PROJECT_ID set where the
  // tests run could get in their way, so it is blanked for this test.
  framework::ScopedEnv env("ZELT_PROJECT_ID", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.config.dump());
    auto read = NewFixture(c.type)->Read(c.config);
    EXPECT_THAT(read.error(), HasSubstr(c.error));
    EXPECT_TRUE(read.state.is_null());
  }
}

}  // namespace
}  // namespace zelt

// The lists of a cloud project's objects (`terraform query`) against
// zelt-sim: the API answers whole objects, so nothing is read one by one
// unless the host asks for whole objects.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;

class CloudListTest : public testing::CloudSimTest {};

TEST_F(CloudListTest, ListsUsersNetworksAndSubnets) {
  ResetCloud();
  const Json user = Api("POST", "/cloud/project/p1/user", {{"description", "ci"}});
  const std::string network = ActiveNetwork("net");
  const std::string subnet = Api("POST", "/cloud/project/p1/network/private/" + network + "/subnet",
                                  {{"network", "10.0.0.0/24"}, {"start", "10.0.0.10"}, {"end", "10.0.0.20"},
                                   {"region", "GRA1"}})["id"];
  const std::string user_id = user["id"].dump();
  ClearJournal();
  EXPECT_THAT(List("zelt_cloud_user", {{"project_id", "p1"}}),
              ElementsAre("user " + user_id + " " + user["username"].get<std::string>() + " (creating) " +
                          "{\"id\":\"" + user_id + "\",\"project_id\":\"p1\"}"));
  EXPECT_THAT(List("zelt_cloud_network_private", {{"project_id", "p1"}}),
              ElementsAre("network " + network + " net (vlan 0, ACTIVE) {\"id\":\"" + network +
                          "\",\"project_id\":\"p1\"}"));
  EXPECT_THAT(List("zelt_cloud_network_private_subnet", {{"project_id", "p1"}, {"network_id", network}}),
              ElementsAre("subnet " + subnet + " 10.0.0.0/24 {\"id\":\"" + subnet + "\",\"network_id\":\"" + network +
                          "\",\"project_id\":\"p1\"}"));
  // One list call each: the identity comes whole from the list.
  EXPECT_EQ(Calls().size(), 3u);

  // Whole objects are read by the type's own read.
  std::vector<Json> objects;
  EXPECT_EQ(List("zelt_cloud_network_private", {{"project_id", "p1"}}, 100, true, &objects).size(), 1u);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["name"], "net");
  EXPECT_EQ(objects[0]["regions"], Json({"BHS3", "GRA1"}));
}

TEST_F(CloudListTest, ErrorsAndDeletedUsers) {
  ResetCloud();
  EXPECT_THAT(List("zelt_cloud_user", {{"project_id", "nope"}}),
              ElementsAre(HasSubstr("error: Error listing /cloud/project/nope/user: Error 404")));
  EXPECT_THAT(List("zelt_cloud_network_private_subnet", {{"project_id", "p1"}, {"network_id", "pn-9"}}),
              ElementsAre(HasSubstr("error: Error listing /cloud/project/p1/network/private/pn-9/subnet: Error 404")));
  AddFault({{"kind", "malformed"}, {"method", "GET"}, {"path", "/cloud/project/p1/user"}, {"body", "null"}});
  EXPECT_THAT(List("zelt_cloud_user", {{"project_id", "p1"}}),
              ElementsAre("error: Error listing /cloud/project/p1/user: the answer holds no list"));
}

}  // namespace
}  // namespace zelt

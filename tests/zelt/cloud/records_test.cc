/*
 * Pins the three ways a cloud record is written out: Text for log lines, Literal for the form with
 * type and field names, and Marshal for the JSON sent to the API. The records are filled by
 * position, so reordering their fields would change what these values mean. The forms differ in
 * names and order, and each is compared as a whole string except where a secret must be absent.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/json.h"
#include "zelt/cloud/records.h"

namespace zelt {
namespace {

// Lists in text forms are "[a b]", records in them in their own text form.
TEST(RecordsTest, CloudTextFormsAndTheRegionList) {
  // Fields are given as id, status, VLAN, name, type and regions, while the text form puts the
  // name before the VLAN.
  CloudNetworkPrivate network{"pn-1_0", "BUILDING", 0, "backend", "private",
                                            {{"ACTIVE", "r1"}, {"BUILDING", "r2"}}};
  EXPECT_EQ(apiclient::record::Text(network),
            "Id: pn-1_0, Status: BUILDING, Name: backend, Vlanid: 0, Type: private, Regions: "
            "[Status:ACTIVE, Region: r1 Status:BUILDING, Region: r2]");
  EXPECT_EQ(apiclient::record::Text(CloudNetworkPrivateUpdateBody{"backend"}), "{backend}");
  CloudUser user{815, "user-a", "ok", "ci", "s3cret", "2024-05-01T12:00:00Z"};
  EXPECT_EQ(apiclient::record::Text(user),
            "UserResponse[Id: 815, Username: user-a, Status: ok, Description: ci, CreationDate: "
            "2024-05-01T12:00:00Z]");
  // The user's fifth value is a secret and must not reach the literal form; the text form above,
  // compared whole, does not show it either.
  EXPECT_EQ(apiclient::record::Literal(user).find("s3cret"), std::string::npos);

  // An empty region list is sent as null and shown as [].
  CloudNetworkPrivateCreateBody opts{"p1", 0, "backend", {}};
  EXPECT_EQ(apiclient::json::Marshal(opts),
            R"({"serviceName":"p1","vlanId":0,"name":"backend","regions":null})");
  EXPECT_EQ(apiclient::record::Text(opts), "projectId: p1, vlanId:0, name: backend, regions: []");
  // The same project is "serviceName" in JSON, "projectId" in the text and "ProjectId" here, and
  // the empty list is spelt as a typed nil.
  EXPECT_EQ(apiclient::record::Literal(opts),
            R"(zelt.PublicCloudPrivateNetworkCreateOpts{ProjectId:"p1", VlanId:0, Name:"backend", )"
            R"(Regions:[]string(nil)})");
  // Filling the list on the same record shows that only the regions part changes: null becomes an
  // array, and [] becomes [r1 r2].
  opts.Regions.items = {"r1", "r2"};
  EXPECT_EQ(apiclient::json::Marshal(opts),
            R"({"serviceName":"p1","vlanId":0,"name":"backend","regions":["r1","r2"]})");
  EXPECT_EQ(apiclient::record::Text(opts), "projectId: p1, vlanId:0, name: backend, regions: [r1 r2]");
}

}  // namespace
}  // namespace zelt

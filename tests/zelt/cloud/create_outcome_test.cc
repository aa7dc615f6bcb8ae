// The public-cloud resources when their create gets no usable answer: the API
// acted, but the provider has no id to record. Nothing in the API tells the
// new object from its like, so the error says it may exist and where to look.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud_test_support.h"

namespace zelt {
namespace {

using ::testing::HasSubstr;
using testing::Json;

class CloudCreateOutcomeTest : public testing::CloudSimTest {};

TEST_F(CloudCreateOutcomeTest, AnAnswerWithoutAnIdRecordsNothingAndSaysWhereToLook) {
  struct Type {
    std::string type;
    Json config;       // project_id (and the network's id) aside
    std::string list;  // where the new object is listed; "{id}": its network's
    std::string like;
    std::string negative_id;  // an answer naming id -1, in the id's own kind
  };
  const std::vector<Type> types = {
      {"zelt_cloud_network_private", {{"name", "backend"}}, "/cloud/project/p1/network/private",
       "name \"backend\"", R"({"id":"-1","status":"BUILDING"})"},
      {"zelt_cloud_network_private_subnet",
       {{"region", "GRA1"},
        {"network", "10.0.0.0/24"},
        {"start", "10.0.0.10"},
        {"end", "10.0.0.200"}},
       "/cloud/project/p1/network/private/{id}/subnet",
       "region \"GRA1\", network \"10.0.0.0/24\", start \"10.0.0.10\" and end \"10.0.0.200\"",
       R"({"id":"-1"})"},
      {"zelt_cloud_user", {{"description", "ci runner"}}, "/cloud/project/p1/user",
       "description \"ci runner\"", R"({"id":-1,"status":"creating"})"},
  };
  for (const Type& t : types) {
    // An id of 0, a negative id (no API hands one out), an answer cut in
    // half, and the connection dropped after the API acted.
    const std::vector<Json> faults = {{{"kind", "zero_id"}},
                                      {{"kind", "malformed"}, {"body", t.negative_id}},
                                      {{"kind", "malformed"}},
                                      {{"kind", "drop_after"}}};
    for (const Json& fault : faults) {
      SCOPED_TRACE(t.type + " " + fault.dump());
      ResetCloud();
      Json config = t.config;
      config["project_id"] = "p1";
      std::string list = t.list;
      if (list.find("{id}") != std::string::npos) {
        config["network_id"] = ActiveNetwork();
        list = WithId(list, config["network_id"]);
      }
      Json rule = fault;
      rule.update({{"method", "POST"}, {"path", list}, {"times", 1}});
      AddFault(rule);

      auto f = NewFixture(t.type);
      auto created = f->Create(config);
      EXPECT_THAT(created.error(),
                  HasSubstr(" may have been created all the same: look for one with " + t.like +
                            " in the list GET " + list + ", and delete it"));
      EXPECT_TRUE(created.state.is_null());
      EXPECT_EQ(Api("GET", list).size(), 1u);  // the one it made
    }
  }
}

}  // namespace
}  // namespace zelt

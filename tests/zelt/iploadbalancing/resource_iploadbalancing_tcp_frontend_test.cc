// zelt_iploadbalancing_tcp_frontend against zelt-sim, driven like the host drives it.
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "iploadbalancing_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using testing::Json;
using testing::kFrontendType;

// The frontend may name a default farm, so one is made beforehand and its id goes into Full().
// Most attributes here are both settable and computed, which is why the tests distinguish between
// leaving a value out, emptying it and changing it in the API.
class TcpFrontendTest : public testing::LbSimTest {
 protected:
  // The update and address tests call this again for each row, which puts a new service with a new
  // farm in place.
  void SetUp() override {
    ResetService();
    farm_id_ = Made("/tcp/farm", {{"zone", "gra"}})["farmId"].get<int64_t>();
  }
  // The port is a string, in the configuration as well as in the bodies sent.
  static Json Minimal() { return {{"service_name", "lb-1"}, {"port", "80"}, {"zone", "gra"}}; }
  Json Full() const {
    Json config = Minimal();
    config.update({{"allowed_source", {"198.51.100.0/24", "192.0.2.0/24"}},
                   {"dedicated_ipfo", {"203.0.113.8/29"}},
                   {"default_farm_id", farm_id_},
                   {"default_ssl_id", 4},
                   {"disabled", true},
                   {"ssl", true},
                   {"display_name", "public"}});
    return config;
  }
  // The id in the state is already a string and goes into the path as it is.
  static std::string PathOf(const Json& state) {
    return "/ipLoadbalancing/lb-1/tcp/frontend/" + state["id"].get<std::string>();
  }

  int64_t farm_id_ = 0;
};

TEST_F(TcpFrontendTest, CreateSendsWhatIsSetAndRecordsTheAnswer) {
  // A farm id of 0 is written down explicitly here, to be told apart from one that is left out:
  // the body is the same, but the state records the 0.
  Json zero_farm = Minimal();
  zero_farm["default_farm_id"] = 0;
  // Some of the attributes each row records afterwards.
  const std::map<std::string, Json> recorded = {
      {"only what is required",
       {{"allowed_source", Json::array()}, {"dedicated_ipfo", Json::array()}, {"disabled", false}}},
      {"farm 0 is no farm", {{"default_farm_id", 0}}},
      {"everything", {{"default_farm_id", farm_id_}, {"display_name", "public"}, {"ssl", true}}},
  };
  // Without optional values the body still carries the two flags as false, while blocks, ids and
  // the name are left out. Only the last row sends a defaultFarmId, spliced in as a number.
  ExpectCreateBodies(kFrontendType, "/ipLoadbalancing/lb-1/tcp/frontend", /*reads_back=*/false, {
      {"only what is required", Minimal(), R"({"port":"80","zone":"gra","disabled":false,"ssl":false})"},
      {"farm 0 is no farm", zero_farm, R"({"port":"80","zone":"gra","disabled":false,"ssl":false})"},
      // The blocks go out in the set's order.
      {"everything", Full(),
       R"({"port":"80","zone":"gra","allowedSource":["192.0.2.0/24","198.51.100.0/24"],)"
       R"("dedicatedIpfo":["203.0.113.8/29"],"defaultFarmId":)" + std::to_string(farm_id_) +
           R"(,"defaultSslId":4,"disabled":true,"ssl":true,"displayName":"public"})"},
  }, [this] { SetUp(); }, [&](const CreateBody& row, framework::Fixture& f) {
    // The id and every attribute come from the answer.
    EXPECT_EQ(Api("GET", PathOf(f.state())).json()["frontendId"],
              std::stoll(f.state()["id"].get<std::string>()));
    // The row's name is the key into `recorded`, and at() throws for an unknown one, so a row that
    // is added or renamed above needs its entry there too.
    for (const auto& [key, value] : recorded.at(row.name).items()) EXPECT_EQ(f.state()[key], value) << key;
  });
}

// The blocks are checked when applied, in the set's order, the allowed
// sources first; nothing is sent before.
TEST_F(TcpFrontendTest, AddressBlocksAreCheckedWhenApplied) {
  // One row gives both lists and the error expected from the create and from the update alike.
  struct Case {
    std::string name;
    Json allowed, dedicated;
    std::string error;
  };
  // The second row has a bad block in each list and expects the message about the allowed source,
  // which fixes the order of the two checks. In the last one the address is well formed, but a
  // prefix of 33 is beyond the 32 bits of an IPv4 address.
  const std::vector<Case> cases = {
      {"an address without a prefix", {"192.0.2.1"}, Json::array(),
       "Error validating `allowed_source` value: Value 192.0.2.1 is not a valid IP block"},
      {"both bad: the allowed source is reported", {"192.0.2.0/24", "x"}, {"y"},
       "Error validating `allowed_source` value: Value x is not a valid IP block"},
      {"a bad dedicated block", {"192.0.2.0/24"}, {"203.0.113.8/33"},
       "Error validating `dedicated_ipfo` value: Value 203.0.113.8/33 is not a valid IP block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Json config = Minimal();
    config["allowed_source"] = c.allowed;
    config["dedicated_ipfo"] = c.dedicated;
    auto f = NewFixture(kFrontendType);
    // Validation accepts what the create then refuses; a check that moved to validation would fail
    // here.
    EXPECT_TRUE(f->Validate(config).ok());
    EXPECT_EQ(f->Create(config).error(), c.error);
    EXPECT_TRUE(f->state().is_null());
    // The update needs an existing frontend, so a valid one is created after the refused create
    // left the state empty.
    ASSERT_TRUE(f->Create(Minimal()).ok());
    ClearJournal();
    EXPECT_EQ(f->Update(config).error(), c.error);
    // The journal was cleared after the valid create, so this says that the refused update stopped
    // before its PUT.
    EXPECT_TRUE(Calls("/ipLoadbalancing").empty());
  }
}

TEST_F(TcpFrontendTest, UpdateKeepsTheFrontendAndSendsWhatTheUserCleared) {
  struct Case {
    std::string name;
    // Null takes the attribute out of the configuration. An empty list or a 0 stays in it as a
    // value, and the rows below depend on that difference.
    Json change;  // see Changed()
    std::string put;
    Json held = Json::object();  // some of what the API holds afterwards
  };
  // Taken once, before the loop, while each row calls SetUp() again. The expected bodies match
  // because a rebuilt service gives its first farm the same id.
  const std::string farm = std::to_string(farm_id_);
  // The zone is changed in place and is part of the PUT, unlike a farm's. In the second row the
  // removed allowed_source and default_farm_id go out with their old values, whereas the removed
  // name goes out as null. In the third row the emptied lists are sent as [] and the zero ids as
  // null.
  const std::vector<Case> cases = {
      {"a new zone", {{"zone", "all"}},
       R"({"port":"80","zone":"all","allowedSource":["192.0.2.0/24","198.51.100.0/24"],)"
       R"("dedicatedIpfo":["203.0.113.8/29"],"defaultFarmId":)" + farm +
           R"(,"defaultSslId":4,"disabled":true,"ssl":true,"displayName":"public"})"},
      // The blocks and ids are also computed: left out, they keep their
      // value. The flags fall back to false.
      {"optional values removed",
       {{"display_name", nullptr}, {"disabled", nullptr}, {"ssl", nullptr},
        {"allowed_source", nullptr}, {"default_farm_id", nullptr}},
       R"({"port":"80","zone":"gra","allowedSource":["192.0.2.0/24","198.51.100.0/24"],)"
       R"("dedicatedIpfo":["203.0.113.8/29"],"defaultFarmId":)" + farm +
           R"(,"defaultSslId":4,"disabled":false,"ssl":false,"displayName":null})"},
      // Cleared on purpose: the API clears them too, instead of keeping an
      // allow-list nobody can remove.
      {"blocks emptied and ids set to 0",
       {{"allowed_source", Json::array()}, {"dedicated_ipfo", Json::array()},
        {"default_farm_id", 0}, {"default_ssl_id", 0}},
       R"({"port":"80","zone":"gra","allowedSource":[],"dedicatedIpfo":[],"defaultFarmId":null,)"
       R"("defaultSslId":null,"disabled":true,"ssl":true,"displayName":"public"})",
       {{"allowedSource", Json::array()}, {"dedicatedIpfo", Json::array()},
        {"defaultFarmId", nullptr}, {"defaultSslId", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto f = NewFixture(kFrontendType);
    ASSERT_TRUE(f->Create(Full()).ok());
    // Kept from before the update, so that the path and the id checked below are those of the
    // original frontend.
    const Json created = f->state();
    ClearJournal();
    const Json config = Changed(Full(), c.change);
    auto updated = f->Update(config);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_FALSE(updated.replaced);
    EXPECT_EQ(updated.state["id"], created["id"]);
    // No read follows the PUT.
    EXPECT_THAT(Calls("/ipLoadbalancing"), ElementsAre("PUT " + PathOf(created) + " " + c.put));
    ASSERT_TRUE(f->Refresh().ok());
    EXPECT_TRUE(PlansNothing(*f, config));
    // Asks the API itself, because an empty plan shows that state and configuration agree but not
    // that the values were cleared on the other side.
    const Json held = Api("GET", PathOf(created)).json();
    for (const auto& [key, value] : c.held.items()) EXPECT_EQ(held[key], value) << key;
  }

  auto f = NewFixture(kFrontendType);
  ASSERT_TRUE(f->Create(Minimal()).ok());
  Json other = Minimal();
  // Another service means another frontend. This is planned but not applied, so nothing is sent to
  // lb-2.
  other["service_name"] = "lb-2";
  EXPECT_TRUE(f->Plan(other).replaced);
}

// The frontend is created without blocks or a farm and then gets both through the API, so the
// refresh has to fill attributes the configuration does not mention.
TEST_F(TcpFrontendTest, ReadAdoptsWhatTheServiceReports) {
  auto f = NewFixture(kFrontendType);
  ASSERT_TRUE(f->Create(Minimal()).ok());
  const std::string path = PathOf(f->state());
  ASSERT_EQ(Api("PUT", path,
                R"({"allowedSource":["192.0.2.0/24"],"defaultFarmId":)" + std::to_string(farm_id_) +
                    R"(,"port":"81"})")
                .status,
            200);
  // Leaves the refresh's GET as the one call in the journal.
  ClearJournal();
  ASSERT_TRUE(f->Refresh().ok());
  EXPECT_THAT(Calls("/ipLoadbalancing"), ElementsAre("GET " + path));
  EXPECT_EQ(f->state()["allowed_source"], Json::array({"192.0.2.0/24"}));
  EXPECT_EQ(f->state()["default_farm_id"], farm_id_);
  EXPECT_EQ(f->state()["port"], "81");
  // Computed values the configuration leaves out are adopted; the port is
  // planned back.
  auto plan = f->Plan(Minimal());
  // The plan keeps the block found in the API although Minimal() has no allowed_source; treating
  // it as a difference would remove what was set outside.
  EXPECT_EQ(plan.planned["allowed_source"], Json::array({"192.0.2.0/24"}));
  EXPECT_EQ(plan.planned["port"], "80");
}

}  // namespace
}  // namespace zelt

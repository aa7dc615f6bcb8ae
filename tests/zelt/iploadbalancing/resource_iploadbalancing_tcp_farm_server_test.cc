// zelt_iploadbalancing_tcp_farm_server against zelt-sim, driven like the host drives it.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "iploadbalancing_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;
using testing::kServerType;

// A server lives under a farm, so the fixture makes one first and the helpers build configurations
// and paths from its id. Tests create through the host, then look at the same server directly with
// Api(), or change it there, to see what the next refresh makes of it.
class TcpFarmServerTest : public testing::LbSimTest {
 protected:
  // Also called from inside tests to start a row on a new service. Minimal(), Full() and
  // ServersPath() read farm_id_ when called, so they belong after it.
  void SetUp() override {
    ResetService();
    farm_id_ = Made("/tcp/farm", {{"zone", "gra"}})["farmId"].get<int64_t>();
  }
  Json Minimal() const {
    return {{"service_name", "lb-1"}, {"farm_id", farm_id_}, {"address", "192.0.2.10"},
            {"status", "active"}};
  }
  // Every optional value here differs from what a minimal create sends: port 80 and not 0, weight
  // 5 and not 1, the flags true and not false. A value that got lost on the way would therefore
  // show in the body. The update overwrites "status", which Minimal() had set to active.
  Json Full() const {
    Json config = Minimal();
    config.update({{"display_name", "web-1"}, {"port", 80}, {"proxy_protocol_version", "v2"},
                   {"chain", "chain-1"}, {"weight", 5}, {"probe", true}, {"ssl", true},
                   {"backup", true}, {"status", "inactive"}});
    return config;
  }
  std::string ServersPath() const {
    return "/ipLoadbalancing/lb-1/tcp/farm/" + std::to_string(farm_id_) + "/server";
  }
  // The state holds the id as a string; get<std::string>() yields it without the quotes that
  // dump() would add.
  std::string PathOf(const Json& state) const {
    return ServersPath() + "/" + state["id"].get<std::string>();
  }

  int64_t farm_id_ = 0;
};

// No read follows a create: the id is all the answer gives.
TEST_F(TcpFarmServerTest, CreateSendsNullsAndLeavesOutAnEmptyName) {
  // Unset values are treated in two ways: displayName is left out of the body, while
  // proxyProtocolVersion and chain go out as null. Port, weight and the flags carry their
  // defaults. The first callback rebuilds the service and its farm, the second looks at the
  // created server.
  ExpectCreateBodies(kServerType, ServersPath(), /*reads_back=*/false, {
      {"only what is required", Minimal(),
       R"({"address":"192.0.2.10","port":0,"proxyProtocolVersion":null,"chain":null,"weight":1,)"
       R"("probe":false,"ssl":false,"backup":false,"status":"active"})"},
      {"everything", Full(),
       R"({"displayName":"web-1","address":"192.0.2.10","port":80,"proxyProtocolVersion":"v2",)"
       R"("chain":"chain-1","weight":5,"probe":true,"ssl":true,"backup":true,"status":"inactive"})"},
  }, [this] { SetUp(); }, [this](const CreateBody&, framework::Fixture& f) {
    // The recorded id must lead to a server the API knows; the refresh after it then reads that
    // same server.
    EXPECT_EQ(Api("GET", PathOf(f.state())).status, 200);
    ASSERT_TRUE(f.Refresh().ok());
  });
}

TEST_F(TcpFarmServerTest, ValuesOutsideTheirRangeAreRefusedBeforeAnyCall) {
  // Pairs of a change to Minimal() and the exact error; an empty error means the configuration is
  // accepted. Matching is case-sensitive, so "Active" is refused although "active" is valid.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"address", "::ffff:192.0.2.10"}}, ""},  // has an IPv4 form
      {{{"address", "192.0.2.256"}}, "Address 192.0.2.256 is not an IPv4"},
      {{{"address", "2001:db8::1"}}, "Address 2001:db8::1 is not an IPv4"},
      {{{"status", "Active"}}, "Value Active is not among valid values ([active inactive])"},
      {{{"proxy_protocol_version", "v3"}},
       "Value v3 is not among valid values ([v1 v2 v2-ssl v2-ssl-cn])"},
  };
  auto f = NewFixture(kServerType);
  for (const auto& [change, error] : cases) {
    SCOPED_TRACE(change.dump());
    Json config = Minimal();
    // The change is laid over a valid configuration, so an error can come from nothing but the
    // changed value.
    config.update(change);
    EXPECT_EQ(f->Validate(config).error(), error);
  }
  EXPECT_TRUE(Calls("/ipLoadbalancing").empty());
}

// An update sends all ten fields again; what the user removed goes out as
// null, so the API clears it and the next plan is empty.
TEST_F(TcpFarmServerTest, UpdateSendsWhatTheUserClearedAndAddressOrFarmReplace) {
  struct Case {
    std::string name;
    Json change;  // see Changed()
    // Doubles as the switch between the two outcomes: with a body, exactly that one PUT is
    // expected; without one, a replacement that starts with a DELETE.
    std::string put;  // empty: replaced
  };
  // In the second row port falls back to 0 and probe to false, their defaults, while the cleared
  // name goes out as null, unlike in a create, where it is left out. Weight, ssl and backup were
  // not touched and keep Full()'s values.
  const std::vector<Case> cases = {
      {"weight", {{"weight", 7}},
       R"({"displayName":"web-1","address":"192.0.2.10","port":80,"proxyProtocolVersion":"v2",)"
       R"("chain":"chain-1","weight":7,"probe":true,"ssl":true,"backup":true,"status":"inactive"})"},
      {"optional values removed",
       {{"display_name", nullptr}, {"chain", nullptr}, {"proxy_protocol_version", nullptr},
        {"port", nullptr}, {"probe", nullptr}},
       R"({"displayName":null,"address":"192.0.2.10","port":0,"proxyProtocolVersion":null,)"
       R"("chain":null,"weight":5,"probe":false,"ssl":true,"backup":true,"status":"inactive"})"},
      {"address", {{"address", "192.0.2.11"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto f = NewFixture(kServerType);
    ASSERT_TRUE(f->Create(Full()).ok());
    const std::string path = PathOf(f->state());
    // Drops the POST of the create, so that the calls checked below are the update's.
    ClearJournal();
    const Json config = Changed(Full(), c.change);
    auto updated = f->Update(config);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(updated.replaced, c.put.empty());
    if (!c.put.empty()) {
      EXPECT_THAT(Calls("/ipLoadbalancing"), ElementsAre("PUT " + path + " " + c.put));
      // The debug log carries the same path and body as the call itself.
      EXPECT_TRUE(f->Logged("[DEBUG] PUT " + path + " : " + c.put));
    } else {
      // A replacement deletes the old server before it creates the new one.
      EXPECT_EQ(Calls("/ipLoadbalancing").front(), "DELETE " + path);
    }
    // The refresh replaces what the update recorded with what the API holds. If a cleared value
    // had survived there, the plan after it would show a difference.
    ASSERT_TRUE(f->Refresh().ok());
    EXPECT_TRUE(PlansNothing(*f, config));
  }

  // Another farm is another server.
  const int64_t other = Made("/tcp/farm", {{"zone", "gra"}})["farmId"].get<int64_t>();
  auto f = NewFixture(kServerType);
  ASSERT_TRUE(f->Create(Minimal()).ok());
  Json moved = Minimal();
  // The farm's id is part of the server's path, so moving to another farm cannot be done with a
  // PUT on the same path.
  moved["farm_id"] = other;
  EXPECT_TRUE(f->Update(moved).replaced);
}

// The API holds an IPv4-mapped address in its dotted form: the same
// server, so the address stays as written and nothing is replaced.
TEST_F(TcpFarmServerTest, AnAddressSpeltOtherwiseByTheApiStaysAsWritten) {
  Json config = Minimal();
  config["address"] = "::ffff:192.0.2.10";
  auto f = NewFixture(kServerType);
  ASSERT_TRUE(f->Create(config).ok());
  // Makes sure that the two spellings really differ, without which the checks below would prove
  // nothing.
  EXPECT_EQ(Api("GET", PathOf(f->state())).json()["address"], "192.0.2.10");
  ASSERT_TRUE(f->Refresh().ok());
  // Had the refresh taken the dotted form, the plan would see a changed address, and a changed
  // address means a replacement.
  EXPECT_EQ(f->state()["address"], "::ffff:192.0.2.10");
  EXPECT_TRUE(PlansNothing(*f, config));

  // Another address is news.
  ASSERT_EQ(Api("PUT", PathOf(f->state()), R"({"address":"192.0.2.11"})").status, 200);
  ASSERT_TRUE(f->Refresh().ok());
  EXPECT_EQ(f->state()["address"], "192.0.2.11");
  EXPECT_TRUE(f->Plan(config).replaced);
}

// Two refreshes in a row: the first gets a full answer and adopts it, the second gets an answer
// with two fields and may change nothing but the cookie.
TEST_F(TcpFarmServerTest, ReadTakesWhatTheAnswerHoldsAndKeepsTheRest) {
  auto f = NewFixture(kServerType);
  ASSERT_TRUE(f->Create(Full()).ok());
  const std::string path = PathOf(f->state());

  // Changed behind the host's back: read back (cookie null stays unset).
  ASSERT_EQ(Api("PUT", path, R"({"weight":9,"status":"active","displayName":"renamed"})").status, 200);
  ASSERT_TRUE(f->Refresh().ok());
  EXPECT_EQ(f->state()["weight"], 9);
  EXPECT_EQ(f->state()["status"], "active");
  EXPECT_EQ(f->state()["display_name"], "renamed");
  EXPECT_TRUE(f->state()["cookie"].is_null());
  // The opening brace in the pattern shows that the answer is logged as a JSON object.
  EXPECT_TRUE(f->Logged("[DEBUG] Response object from ZELT : {"));

  // An answer without the fields leaves every attribute as it was.
  const Json before = f->state();
  // The id is pasted in without quotes, so an id of "7" gives {"serverId":7,"cookie":"c-1"}: a
  // valid answer that lacks the other fields.
  AddFault({{"kind", "malformed"}, {"method", "GET"}, {"path", path},
            {"body", R"({"serverId":)" + before["id"].get<std::string>() + R"(,"cookie":"c-1"})"}});
  ASSERT_TRUE(f->Refresh().ok());
  Json expected = before;
  expected["cookie"] = "c-1";
  // Comparing the whole state also covers values the test does not name, such as the weight of 9
  // adopted by the first refresh.
  EXPECT_EQ(f->state(), expected);
}

}  // namespace
}  // namespace zelt

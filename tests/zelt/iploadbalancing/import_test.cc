// What every load-balancer object type does with the object it names: an
// import by its strictly checked id is read whole, so that a configuration
// that matches it plans nothing; a read answer that names no object or
// another one is an error that keeps the state.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "iploadbalancing_test_support.h"

namespace zelt {
namespace {

using ::testing::HasSubstr;
using testing::Json;

class LbImportTest : public testing::LbSimTest {
 protected:
  struct Kind {
    const char* type;
    std::string form;     // the import id's form, as errors name it
    std::string id_key;   // the answer's id member
    std::string parent;   // import id up to the object's own id
    std::string path;     // the object's path under lb-1, without its id
    Json made;            // the body it is made with behind the host's back
    Json config;          // a configuration that matches it
  };

  void SetUp() override {
    ResetService();
    farm_ = Made("/tcp/farm", {{"zone", "gra"}})["farmId"].dump();
    route_ = MadeId("/http/route", {{"action", {{"type", "reject"}}}}, "routeId");
  }

  std::vector<Kind> Kinds() const {
    const Json service = {{"service_name", "lb-1"}};
    auto with = [&](Json more) {
      more.update(service);
      return more;
    };
    return {
        {testing::kFarmType, "SERVICE/FARM", "farmId", "lb-1", "/tcp/farm",
         {{"zone", "gra"}, {"port", 8080}, {"balance", "roundrobin"}, {"stickiness", "sourceIp"},
          {"displayName", "web"},
          {"probe", {{"type", "http"}, {"interval", 60}, {"url", "/health"}, {"method", "GET"}}}},
         with({{"zone", "gra"}, {"port", 8080}, {"balance", "roundrobin"},
               {"stickiness", "sourceIp"}, {"display_name", "web"},
               {"probe", Json::array({{{"type", "http"}, {"interval", 60}, {"url", "/health"},
                                       {"method", "GET"}}})}})},
        {testing::kServerType, "SERVICE/FARM/SERVER", "serverId", "lb-1/" + farm_,
         "/tcp/farm/" + farm_ + "/server",
         {{"address", "192.0.2.10"}, {"port", 8080}, {"status", "inactive"}, {"weight", 3},
          {"displayName", "s1"}, {"chain", "c1"}, {"proxyProtocolVersion", "v2"}, {"ssl", true}},
         with({{"farm_id", std::stoll(farm_)}, {"address", "192.0.2.10"}, {"port", 8080},
               {"status", "inactive"}, {"weight", 3}, {"display_name", "s1"}, {"chain", "c1"},
               {"proxy_protocol_version", "v2"}, {"ssl", true}})},
        {testing::kFrontendType, "SERVICE/FRONTEND", "frontendId", "lb-1", "/tcp/frontend",
         {{"port", "80,443"}, {"zone", "gra"}, {"allowedSource", {"192.0.2.0/24"}},
          {"defaultFarmId", std::stoll(farm_)}, {"displayName", "public"}, {"ssl", true}},
         with({{"port", "80,443"}, {"zone", "gra"}, {"allowed_source", {"192.0.2.0/24"}},
               {"default_farm_id", std::stoll(farm_)}, {"display_name", "public"},
               {"ssl", true}})},
        {testing::kRouteType, "SERVICE/ROUTE", "routeId", "lb-1", "/http/route",
         {{"action", {{"type", "redirect"}, {"target", "https://x.example/"}, {"status", 302}}},
          {"displayName", "moved"}, {"weight", 2}},
         with({{"action", Json::array({{{"type", "redirect"}, {"target", "https://x.example/"},
                                         {"status", 302}}})},
               {"display_name", "moved"}, {"weight", 2}})},
        {testing::kRuleType, "SERVICE/ROUTE/RULE", "ruleId", "lb-1/" + route_,
         "/http/route/" + route_ + "/rule",
         {{"field", "header"}, {"subField", "X-Env"}, {"match", "is"}, {"pattern", "prod"},
          {"negate", true}, {"displayName", "prod"}},
         with({{"route_id", route_}, {"field", "header"}, {"sub_field", "X-Env"},
               {"match", "is"}, {"pattern", "prod"}, {"negate", true}, {"display_name", "prod"}})},
    };
  }

  std::string farm_, route_;
};

TEST_F(LbImportTest, AnImportedObjectIsReadWholeAndPlansNothing) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.type);
    const std::string id = MadeId(kind.path, kind.made, kind.id_key);
    auto f = NewFixture(kind.type);
    auto imported = f->Import(kind.parent + "/" + id);
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(imported.state["id"], id);
    for (const auto& [key, value] : kind.config.items()) {
      if (!value.is_array()) EXPECT_EQ(imported.state[key], value) << key;
    }
    EXPECT_TRUE(PlansNothing(*f, kind.config));
  }
}

TEST_F(LbImportTest, AnImportIdOfAnotherFormIsRefusedWithTheForm) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.type);
    const std::string id = MadeId(kind.path, kind.made, kind.id_key);
    for (const std::string& wrong :
         {id, kind.parent + "/" + id + "/1", kind.parent + "/0" + id, kind.parent + "/x",
          kind.parent + "/", kind.parent + "/-" + id}) {
      SCOPED_TRACE(wrong);
      auto f = NewFixture(kind.type);
      ClearJournal();
      auto imported = f->Import(wrong);
      EXPECT_THAT(imported.error(),
                  HasSubstr("Import Id \"" + wrong + "\" is not " + kind.form + " formatted: "));
      EXPECT_TRUE(Calls().empty());
    }
  }
}

// The engine refuses an answer naming another non-empty id; what the type
// must refuse itself is an answer naming none at all.
TEST_F(LbImportTest, AReadAnswerThatNamesNoOrAnotherObjectKeepsTheState) {
  for (const Kind& kind : Kinds()) {
    for (const std::string& answer :
         {std::string("null"), std::string("{}"), "{\"" + kind.id_key + "\":0}",
          "{\"" + kind.id_key + "\":-1}", "{\"" + kind.id_key + "\":" + farm_ + route_ + "}"}) {
      SCOPED_TRACE(std::string(kind.type) + " answering " + answer);
      const std::string id = MadeId(kind.path, kind.made, kind.id_key);
      auto f = NewFixture(kind.type);
      ASSERT_TRUE(f->Import(kind.parent + "/" + id).ok());
      const Json stored = f->state();
      AddFault({{"kind", "malformed"},
                {"method", "GET"},
                {"path", "/ipLoadbalancing/lb-1" + kind.path + "/" + id},
                {"body", answer},
                {"times", 1}});
      auto refreshed = f->Refresh();
      EXPECT_THAT(refreshed.error(), HasSubstr("calling /ipLoadbalancing/lb-1" + kind.path));
      EXPECT_EQ(f->state(), stored);
    }
  }
}

}  // namespace
}  // namespace zelt

// DNS zones: records and redirections, the zone refresh, and what the API
// refuses of them.
#include "api_test.h"

namespace zeltsim::testing {
namespace {

// One test walks a zone's records and redirections through creation, reading, update and deletion,
// and checks the zone's refresh count through the control state. Record 12 comes from the fixture,
// and the ids of new objects are taken from the creation answers. The steps build on each other,
// so their order matters.
class DnsTest : public ApiTest {};

TEST_F(DnsTest, ZoneRecordsAndRedirections) {
  const std::string zone = "/domain/zone/example.org";
  Json properties = Ok("GET", zone);
  for (const char* key : {"lastUpdate", "nameServers", "hasDnsAnycast", "dnssecSupported"}) {
    EXPECT_TRUE(properties.contains(key)) << key;
  }

  Json created = Ok("POST", zone + "/record", R"({"target":"192.0.2.5","fieldType":"A"})");
  ASSERT_TRUE(created["id"].is_number_integer());
  std::string id = std::to_string(created["id"].get<int64_t>());
  EXPECT_EQ(created["zone"], "example.org");
  EXPECT_EQ(created["subDomain"], "");
  // The id list is also served for a GET that carries a JSON body.
  EXPECT_EQ(Ok("GET", zone + "/record", R"({"target":"192.0.2.5","fieldType":"A"})"),
            Json::parse("[12," + id + "]"));
  // Both filters must hold. The new record is also of type A but has an empty subDomain, so record
  // 12 alone is left.
  EXPECT_EQ(Ok("GET", zone + "/record?fieldType=A&subDomain=www"), Json::parse("[12]"));

  Ok("PUT", zone + "/record/" + id, R"({"target":"192.0.2.6","ttl":300,"fieldType":"A"})");
  Json read = Ok("GET", zone + "/record/" + id);
  EXPECT_EQ(read["target"], "192.0.2.6");
  EXPECT_EQ(read["ttl"], 300);
  // A record's type is fixed once it is made: the update above was accepted because it repeated
  // the type A.
  EXPECT_EQ(Status("PUT", zone + "/record/" + id, R"({"fieldType":"CNAME"})"), 400);

  Ok("POST", zone + "/refresh");
  Ok("DELETE", zone + "/record/" + id);
  EXPECT_EQ(Status("GET", zone + "/record/" + id), 404);
  // Creating, changing and deleting a record do not count as refreshes; the one explicit POST
  // does.
  EXPECT_EQ(sim_->Control("GET", "/_sim/state").json()["zones"]["example.org"]["refreshes"], 1);

  Json redirection = Ok("POST", zone + "/redirection",
                        R"({"subDomain":"go","target":"https://example.net/","type":"visible",
                            "description":"","keywords":"","title":""})");
  std::string rid = std::to_string(redirection["id"].get<int64_t>());
  Ok("PUT", zone + "/redirection/" + rid, R"({"title":"New"})");
  EXPECT_EQ(Ok("GET", zone + "/redirection/" + rid)["title"], "New");
  // The type must be one the API knows, so "sideways" is refused.
  EXPECT_EQ(Status("POST", zone + "/redirection", R"({"target":"x","type":"sideways"})"), 400);
  Ok("DELETE", zone + "/redirection/" + rid);
  EXPECT_EQ(Status("GET", zone + "/redirection/" + rid), 404);
}

}  // namespace
}  // namespace zeltsim::testing

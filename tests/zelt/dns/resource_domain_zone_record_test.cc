// zelt_domain_zone_record against zelt-sim, driven like the host drives it.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dns_test_support.h"
#include "plan_check_support.h"
#include "framework/resource_data.h"
#include "framework/testing/fixture.h"
#include "framework/testing/json_value.h"
#include "zelt/config.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::Json;

constexpr char kType[] = "zelt_domain_zone_record";

class DnsRecordTest : public testing::DnsSimTest {
 protected:
  static std::unique_ptr<framework::Fixture> NewFixture() {
    return std::make_unique<framework::Fixture>(Resource(kType), Meta(), kType);
  }
  // www A 192.0.2.5 in example.org, ttl left to its default.
  static Json WwwConfig() {
    return {{"zone", "example.org"}, {"fieldtype", "A"}, {"subdomain", "www"},
            {"target", "192.0.2.5"}};
  }
  // Record 12 of example.org as the host recorded it.
  static Json StoredRecord12() {
    return {{"id", "12"},        {"zone", "example.org"}, {"fieldtype", "A"},
            {"subdomain", "www"}, {"target", "192.0.2.1"}, {"ttl", 60}};
  }
  static Json Record12() {
    return {{"id", 12}, {"fieldType", "A"}, {"subDomain", "www"}, {"target", "192.0.2.1"},
            {"ttl", 60}};
  }
};

TEST_F(DnsRecordTest, CreateSendsTargetTypeAndOnlySetTtlAndSubdomain) {
  struct Case {
    std::string name;
    Json config;
    std::string body;
    int ttl_read_back;
  };
  Json zero_ttl = WwwConfig();
  zero_ttl["ttl"] = 0;
  Json apex = WwwConfig();
  apex.erase("subdomain");
  apex["ttl"] = 60;
  const std::vector<Case> cases = {
      {"default ttl", WwwConfig(),
       R"({"target":"192.0.2.5","ttl":3600,"fieldType":"A","subDomain":"www"})", 3600},
      {"ttl 0 is left out", zero_ttl, R"({"target":"192.0.2.5","fieldType":"A","subDomain":"www"})",
       0},
      {"apex record without subDomain", apex, R"({"target":"192.0.2.5","ttl":60,"fieldType":"A"})",
       60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetZones(Json::array({Zone("example.org")}));
    auto f = NewFixture();
    auto created = f->Create(c.config);
    ASSERT_TRUE(created.ok()) << created.error();
    const std::string id = created.state["id"];
    EXPECT_THAT(Calls(), ElementsAre("POST /domain/zone/example.org/record " + c.body,
                                     "POST /domain/zone/example.org/refresh",
                                     "GET /domain/zone/example.org/record/" + id));
    EXPECT_EQ(created.state["zone"], "example.org");
    EXPECT_EQ(created.state["target"], "192.0.2.5");
    EXPECT_EQ(created.state["fieldtype"], "A");
    EXPECT_EQ(created.state["subdomain"], c.config.value("subdomain", ""));
    EXPECT_EQ(created.state["ttl"], c.ttl_read_back);
    EXPECT_FALSE(f->Plan(c.config).replaced);
  }
}

// The PUT sends what is present, and what the user changed to empty: left
// out, a cleared value would stay in the API and show again on every plan.
TEST_F(DnsRecordTest, UpdateSendsPresentAndClearedFields) {
  struct Case {
    std::string name;
    Json stored_change;  // merged into the stored record (and the simulator's)
    Json change;         // merged into the stored configuration; null removes
    std::string put;
  };
  const std::vector<Case> cases = {
      {"target", Json::object(), {{"target", "192.0.2.9"}},
       R"({"target":"192.0.2.9","ttl":60,"fieldType":"A","subDomain":"www"})"},
      {"ttl changed to 0", Json::object(), {{"ttl", 0}},
       R"({"target":"192.0.2.1","ttl":0,"fieldType":"A","subDomain":"www"})"},
      {"subdomain removed", Json::object(), {{"subdomain", nullptr}},
       R"({"target":"192.0.2.1","ttl":60,"fieldType":"A","subDomain":""})"},
      {"subdomain and ttl cleared", Json::object(), {{"subdomain", ""}, {"ttl", 0}},
       R"({"target":"192.0.2.1","ttl":0,"fieldType":"A","subDomain":""})"},
      // Zeros the user did not touch keep their omission rule.
      {"target of an apex record with ttl 0", {{"ttl", 0}, {"subdomain", ""}},
       {{"target", "192.0.2.9"}}, R"({"target":"192.0.2.9","fieldType":"A"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json stored = StoredRecord12();
    stored.update(c.stored_change);
    Json in_api = Record12();
    in_api["ttl"] = stored["ttl"];
    in_api["subDomain"] = stored["subdomain"];
    ResetZones(Json::array({Zone("example.org", Json::array({in_api}))}));
    auto f = NewFixture();
    f->SetState(stored);
    Json config = stored;
    config.erase("id");
    for (const auto& [key, value] : c.change.items()) {
      if (value.is_null()) {
        config.erase(key);
      } else {
        config[key] = value;
      }
    }
    auto updated = f->Update(config);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_FALSE(updated.replaced);
    EXPECT_EQ(updated.state["id"], "12");
    EXPECT_THAT(Calls(), ElementsAre("PUT /domain/zone/example.org/record/12 " + c.put,
                                     "POST /domain/zone/example.org/refresh",
                                     "GET /domain/zone/example.org/record/12"));
    // What the API holds now is what the configuration says.
    EXPECT_EQ(f->Plan(config).planned, f->state());
  }
}

// A record cannot change its type or move to another zone: either is a new
// record, made after the old one is deleted.
TEST_F(DnsRecordTest, FieldtypeOrZoneChangeDeletesAndCreatesANewRecord) {
  struct Case {
    std::string name;
    Json change;
    std::string post;
  };
  const std::vector<Case> cases = {
      {"fieldtype", {{"fieldtype", "TXT"}, {"target", "hello"}},
       R"(POST /domain/zone/example.org/record {"target":"hello","ttl":60,"fieldType":"TXT","subDomain":"www"})"},
      {"zone", {{"zone", "other.org"}},
       R"(POST /domain/zone/other.org/record {"target":"192.0.2.1","ttl":60,"fieldType":"A","subDomain":"www"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetZones(Json::array({Zone("example.org", Json::array({Record12()})), Zone("other.org")}));
    auto f = NewFixture();
    f->SetState(StoredRecord12());
    Json config = StoredRecord12();
    config.erase("id");
    config.update(c.change);

    auto replaced = f->Update(config);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_TRUE(replaced.replaced);
    const std::string id = replaced.state["id"];
    EXPECT_NE(id, "12");
    const std::string zone = config["zone"];
    EXPECT_EQ(replaced.state["zone"], zone);
    EXPECT_THAT(Calls(), ElementsAre("DELETE /domain/zone/example.org/record/12",
                                     "POST /domain/zone/example.org/refresh", c.post,
                                     "POST /domain/zone/" + zone + "/refresh",
                                     "GET /domain/zone/" + zone + "/record/" + id));
  }
}

TEST_F(DnsRecordTest, ImportIdIsRecordIdDotZone) {
  struct Case {
    std::string import_id;
    std::string zone;   // of the imported record
    std::string error;  // empty: imported
  };
  const std::vector<Case> cases = {
      {"12.example.org", "example.org", ""},
      {"12.sub.example.org", "sub.example.org", ""},
      {"12", "", "Import Id is not ZELT_ID.zone formatted"},
      {"www.example.org", "",
       R"(Import Id "www.example.org" is not ZELT_ID.zone formatted: ZELT_ID must be the decimal id the API gave, not "www")"},
      {".example.org", "",
       R"(Import Id ".example.org" is not ZELT_ID.zone formatted: ZELT_ID must be the decimal id the API gave, not "")"},
      {"12.", "",
       R"(Import Id "12." is not ZELT_ID.zone formatted: the zone after the first "." is empty)"},
      // The API writes ids without leading zeros; "012" would read back as 12.
      {"012.example.org", "",
       R"(Import Id "012.example.org" is not ZELT_ID.zone formatted: ZELT_ID must be the decimal id the API gave, not "012")"},
      {"99.example.org", "", "Cannot import non-existent remote object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import_id);
    ResetZones(Json::array({Zone("example.org", Json::array({Record12()})),
                            Zone("sub.example.org", Json::array({Record12()}))}));
    auto f = NewFixture();
    auto imported = f->Import(c.import_id);
    if (!c.error.empty()) {
      EXPECT_EQ(imported.error(), c.error);
      EXPECT_TRUE(f->state().is_null());
      continue;
    }
    ASSERT_TRUE(imported.ok()) << imported.error();
    Json expected = StoredRecord12();
    expected["zone"] = c.zone;
    EXPECT_EQ(imported.state, expected);
    // One plain read, as in a refresh.
    EXPECT_THAT(Calls(), ElementsAre("GET /domain/zone/" + c.zone + "/record/12"));
  }
}

// A new record may stay invisible for a while, so its 404s are waited out
// for a minute. In a refresh a 404 means the record was deleted behind the
// host's back: it is dropped, so the host plans it anew. Any other failure
// fails the read at once and the recorded record stays.
TEST_F(DnsRecordTest, ReadRetriesNotFoundOnlyForANewRecord) {
  const Json hide_two_reads = {{"kind", "hide_new"},
                               {"method", "POST"},
                               {"path", "/domain/zone/example.org/record"},
                               {"reads", 2}};
  auto status_on_read = [](int status) {
    return Json{{"kind", "status"},
                {"method", "GET"},
                {"path", "/domain/zone/example.org/record/*"},
                {"status", status},
                {"message", "injected"}};
  };
  const Json cut_read = {
      {"kind", "drop_before"}, {"method", "GET"}, {"path", "/domain/zone/example.org/record/*"}};
  enum Outcome { kRead, kFailed, kDropped };
  struct Case {
    std::string name;
    bool create;  // else a refresh of record 12
    Json fault;
    size_t reads;
    Outcome outcome;
    std::string error;  // with kFailed
    std::chrono::seconds min_wait;
    Json timeouts = nullptr;
  };
  const std::vector<Case> cases = {
      {"new record shown after two 404s", true, hide_two_reads, 3, kRead, "",
       std::chrono::seconds(1)},
      {"new record never shown", true, status_on_read(404), 10, kFailed,
       R"(after retries: Unable to find zone record example.org/)", std::chrono::seconds(60)},
      // Read at once, then after 0.5 s, 1 s and 2 s.
      {"new record not shown within its own timeout", true, status_on_read(404), 4, kFailed,
       "after retries: Error 404: \"injected\": raise timeouts.create of zelt_domain_zone_record to wait "
       "longer",
       std::chrono::seconds(5), {{"create", "5s"}}},
      {"new record refused", true, status_on_read(403), 1, kFailed,
       R"(after retries: Error 403: "injected")", std::chrono::seconds(0)},
      {"new record cut off", true, cut_read, 1, kFailed,
       "after retries: Unable to find zone record example.org/", std::chrono::seconds(0)},
      {"refresh of a deleted record", false, status_on_read(404), 1, kDropped, "",
       std::chrono::seconds(0)},
      {"refresh refused", false, status_on_read(403), 1, kFailed,
       R"(Unable to find zone record 12 after retries: Unable to find zone record example.org/12 after retries: Error 403: "injected")",
       std::chrono::seconds(0)},
      {"refresh cut off", false, cut_read, 1, kFailed,
       "Unable to find zone record 12 after retries: ", std::chrono::seconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
    AddFault(c.fault);
    auto f = NewFixture();
    framework::FixtureResult result;
    if (c.create) {
      Json config = WwwConfig();
      if (!c.timeouts.is_null()) config["timeouts"] = c.timeouts;
      result = f->Create(config);
    } else {
      f->SetState(StoredRecord12());
      result = f->Refresh();
    }
    const std::string id = c.create ? result.state.value("id", "") : "12";
    ASSERT_FALSE(id.empty()) << result.error();
    EXPECT_EQ(BodiesOf("GET", "/domain/zone/example.org/record/" + id).size(), c.reads);
    EXPECT_GE(f->clock().Elapsed(), c.min_wait);
    EXPECT_LT(f->clock().Elapsed(), c.min_wait + std::chrono::seconds(30));
    switch (c.outcome) {
      case kRead:
        EXPECT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.state["target"], "192.0.2.5");
        break;
      case kFailed:
        EXPECT_THAT(result.error(), HasSubstr(c.error));
        EXPECT_EQ(result.state["id"], id);  // still recorded
        break;
      case kDropped:
        EXPECT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(result.state.is_null());
        EXPECT_TRUE(f->Logged(
            "[WARN] ZELT Record 12 of zone example.org no longer exists: removed from the state"));
        break;
    }
  }
}

// Records 40, 12 and 7 of example.org; `matching` ones equal the creation
// record in target, subdomain and type (the ttl differs and does not count).
Json SearchZone(std::vector<int> matching) {
  Json records = Json::array();
  for (int id : {12, 40, 7}) {
    const bool match = std::find(matching.begin(), matching.end(), id) != matching.end();
    records.push_back({{"id", id},
                       {"fieldType", "A"},
                       {"subDomain", "www"},
                       {"target", match ? "192.0.2.5" : "192.0.2.99"},
                       {"ttl", 999}});
  }
  return Json{{"name", "example.org"}, {"records", records}};
}

// Record 12 matches the creation record; the newer 40 and 41 have its
// target but another subdomain (40) or another type (41), so the search's
// filtered list leaves them out.
Json NearMissZone() {
  Json zone = SearchZone({12});
  zone["records"] = Json::array(
      {zone["records"][0],
       {{"id", 40}, {"fieldType", "A"}, {"subDomain", "mail"}, {"target", "192.0.2.5"}, {"ttl", 999}},
       {{"id", 41}, {"fieldType", "TXT"}, {"subDomain", "www"}, {"target", "192.0.2.5"}, {"ttl", 999}}});
  return zone;
}

// The API created the record but answered id 0: the newest matching record
// of the zone is adopted, searching from the highest id down.
TEST_F(DnsRecordTest, IdZeroAnswerAdoptsTheNewestMatchingRecord) {
  const std::string inconsistency =
      "API inconsistency: record creation on zone example.org didn't fail but unable to "
      "retrieve it.";
  struct Case {
    std::string name;
    Json zone;
    Json extra_fault;  // null: none
    std::vector<std::string> fetched;
    std::string id;     // empty: the create fails with `error`
    std::string error;
  };
  const std::vector<Case> cases = {
      {"40 and 7 match", SearchZone({40, 7}), nullptr, {"40", "40"}, "40", ""},
      {"only 7 matches", SearchZone({7}), nullptr, {"40", "12", "7", "7"}, "7", ""},
      {"newer records of another subdomain or type are not candidates", NearMissZone(), nullptr,
       {"12", "12"}, "12", ""},
      {"nothing matches", SearchZone({}), nullptr, {"40", "12", "7"}, "", inconsistency},
      {"empty zone", Zone("example.org"), nullptr, {}, "", inconsistency},
      {"list fails", SearchZone({7}),
       {{"kind", "status"}, {"method", "GET"}, {"path", "/domain/zone/example.org/record"},
        {"status", 500}, {"message", "down"}},
       {}, "",
       "Error calling /domain/zone/example.org. Zone may have been left with orphan "
       "records!:\n\t \"Error 500: \\\"down\\\"\""},
      {"lookup fails", SearchZone({7}),
       {{"kind", "status"}, {"method", "GET"}, {"path", "/domain/zone/example.org/record/12"},
        {"status", 403}, {"message", "no"}},
       {"40", "12"}, "",
       "Error calling /domain/zone/example.org. Zone may have been left with orphan "
       "records!:\n\t \"Unable to find zone record example.org/12 after retries: Error 403: "
       "\\\"no\\\"\""},
  };
  const std::string sent = R"({"target":"192.0.2.5","ttl":3600,"fieldType":"A","subDomain":"www"})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetZones(Json::array({c.zone}));
    // A 200 answer without a record: nothing new in the zone, id 0 decoded.
    AddFault({{"kind", "status"}, {"method", "POST"}, {"path", "/domain/zone/example.org/record"},
              {"status", 200}, {"message", "created"}});
    if (!c.extra_fault.is_null()) AddFault(c.extra_fault);
    auto f = NewFixture();
    auto created = f->Create(WwwConfig());

    std::vector<std::string> fetched;
    for (const std::string& call : Calls()) {
      const std::string prefix = "GET /domain/zone/example.org/record/";
      if (call.rfind(prefix, 0) == 0) fetched.push_back(call.substr(prefix.size()));
    }
    EXPECT_THAT(fetched, ElementsAreArray(c.fetched));
    // The list is asked for with the creation record as its body.
    EXPECT_THAT(BodiesOf("GET", "/domain/zone/example.org/record"), ElementsAre(sent));
    EXPECT_TRUE(f->Logged("[WARN] Known ZELT API Bug with Inconsistency API result (id = 0): "
                          "record[id: 0, zone: , subdomain: , type: , target: ]"));
    if (c.id.empty()) {
      EXPECT_EQ(created.error(), c.error);
      EXPECT_TRUE(created.state.is_null());
    } else {
      ASSERT_TRUE(created.ok()) << created.error();
      EXPECT_EQ(created.state["id"], c.id);
      EXPECT_EQ(created.state["ttl"], 999);
      EXPECT_TRUE(f->Logged("[DEBUG] record found record[id: " + c.id +
                            ", zone: example.org, subdomain: www, type: A, target: 192.0.2.5]"));
    }
  }
}

// The worst the API does at once: id 0 for a new record that then answers
// 404 to its first reads.
TEST_F(DnsRecordTest, IdZeroAnswerForARecordNotVisibleYet) {
  ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
  const Json post = {{"method", "POST"}, {"path", "/domain/zone/example.org/record"}, {"times", 1}};
  Json zero = post, hide = post;
  zero["kind"] = "zero_id";
  hide["kind"] = "hide_new";
  hide["reads"] = 3;
  AddFault(zero);
  AddFault(hide);
  auto f = NewFixture();

  auto created = f->Create(WwwConfig());
  ASSERT_TRUE(created.ok()) << created.error();
  const std::string id = created.state["id"];
  EXPECT_NE(id, "0");
  EXPECT_NE(id, "12");
  // Three 404s, the match, then the read that ends the create.
  EXPECT_EQ(BodiesOf("GET", "/domain/zone/example.org/record/" + id).size(), 5u);
  EXPECT_TRUE(BodiesOf("GET", "/domain/zone/example.org/record/12").empty());
  EXPECT_EQ(created.state["target"], "192.0.2.5");
}

// The records of example.org in the simulator whose target is `target`.
size_t RecordsWithTarget(zeltsim::testing::SimProcess& sim, const std::string& target) {
  const Json state = sim.Control("GET", "/_sim/state").json();
  size_t count = 0;
  for (const Json& record : state["zones"]["example.org"]["records"]) {
    if (record.value("target", "") == target) ++count;
  }
  return count;
}

// A create that gets no usable answer may still have made the record. It is
// looked for as after an id 0 answer and adopted, so that applying again
// does not make a second one; when it cannot be found, the error says that
// it may exist.
TEST_F(DnsRecordTest, CreateWithoutAnAnswerAdoptsTheRecordItMayHaveMade) {
  const std::string records = "/domain/zone/example.org/record";
  auto on_post = [&](Json fault) {
    fault["method"] = "POST";
    fault["path"] = records;
    fault["times"] = 1;
    return fault;
  };
  const std::string maybe_created =
      "The record may have been created all the same, but ";
  const std::string check =
      ". Check the records of zone example.org for type A, subdomain \"www\" and target "
      "\"192.0.2.5\"; if one is there, import it (id <record id>.example.org) instead of "
      "applying again.";
  struct Case {
    std::string name;
    std::vector<Json> faults;
    std::chrono::milliseconds client_timeout;  // zero: the client's own
    std::string error;                         // empty: the new record is adopted
  };
  const std::vector<Case> cases = {
      {"answer cut off", {on_post({{"kind", "cut_after"}})}, {}, ""},
      {"connection dropped after the change", {on_post({{"kind", "drop_after"}})}, {}, ""},
      {"client timed out on a late answer", {on_post({{"kind", "delay_after"}, {"ms", 2000}})},
       std::chrono::milliseconds(300), ""},
      {"answer unreadable", {on_post({{"kind", "malformed"}, {"body", "{\"id\": 4"}})}, {}, ""},
      {"nothing was made", {on_post({{"kind", "drop_before"}})}, {},
       maybe_created + "no record of zone example.org matches it" + check},
      {"the search fails too",
       {on_post({{"kind", "drop_after"}}),
        {{"kind", "status"}, {"method", "GET"}, {"path", records}, {"status", 503},
         {"message", "busy"}}},
       {}, maybe_created + "looking for it in zone example.org failed: Error 503: \"busy\"" + check},
  };
  apiclient::Client* client = *ClientOf(Meta());
  const auto usual_timeout = client->Timeout;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
    for (const Json& fault : c.faults) AddFault(fault);
    if (c.client_timeout.count() > 0) client->Timeout = c.client_timeout;
    auto f = NewFixture();
    auto created = f->Create(WwwConfig());
    client->Timeout = usual_timeout;

    EXPECT_TRUE(f->Logged("[WARN] ZELT Record creation on zone example.org got no usable answer"));
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    // The search's list: only the records of the sent type and subdomain.
    EXPECT_THAT(calls[1], HasSubstr("GET " + records + "?fieldType=A&subDomain=www {"));
    if (!c.error.empty()) {
      EXPECT_THAT(created.error(), ::testing::StartsWith("Failed to create ZELT Record: "));
      EXPECT_THAT(created.error(), ::testing::EndsWith(c.error));
      EXPECT_TRUE(created.state.is_null());
      continue;
    }
    ASSERT_TRUE(created.ok()) << created.error();
    const std::string id = created.state["id"];
    EXPECT_NE(id, "12");
    EXPECT_EQ(created.state["target"], "192.0.2.5");
    EXPECT_EQ(RecordsWithTarget(sim(), "192.0.2.5"), 1u);
    EXPECT_EQ(calls.back(), "GET " + records + "/" + id);
  }
}

// What was deleted behind the host's back is forgotten, not an error: a
// refresh drops it (so the host plans it anew) and a delete answered 404
// is done.
TEST_F(DnsRecordTest, RecordDeletedOutsideIsForgotten) {
  ResetZones(Json::array({Zone("example.org")}));
  auto f = NewFixture();
  f->SetState(StoredRecord12());
  auto destroyed = f->Destroy();
  EXPECT_TRUE(destroyed.ok()) << destroyed.error();
  EXPECT_TRUE(destroyed.state.is_null());
  EXPECT_TRUE(f->Logged("[INFO] ZELT Record 12 of zone example.org was already deleted"));
  EXPECT_THAT(Calls(), ElementsAre("DELETE /domain/zone/example.org/record/12",
                                   "POST /domain/zone/example.org/refresh"));

  f->SetState(StoredRecord12());
  auto refreshed = f->Refresh();
  EXPECT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_TRUE(f->state().is_null());
  Json config = StoredRecord12();
  config.erase("id");
  auto planned = f->Plan(config);
  EXPECT_TRUE(planned.ok()) << planned.error();
  EXPECT_EQ(planned.planned["target"], "192.0.2.1");
}

TEST_F(DnsRecordTest, FailedZoneRefreshIsOnlyAWarning) {
  struct Case {
    std::string change;
    std::function<framework::FixtureResult(framework::Fixture&)> step;
  };
  Json retarget = StoredRecord12();
  retarget.erase("id");
  retarget["target"] = "192.0.2.9";
  const std::vector<Case> cases = {
      {"creation", [](framework::Fixture& f) { return f.Create(WwwConfig()); }},
      {"update", [&](framework::Fixture& f) { return f.Update(retarget); }},
      {"deletion", [](framework::Fixture& f) { return f.Destroy(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
    AddFault({{"kind", "status"}, {"method", "POST"}, {"path", "/domain/zone/*/refresh"},
              {"status", 500}, {"message", "busy"}});
    auto f = NewFixture();
    if (c.change != "creation") f->SetState(StoredRecord12());
    auto result = c.step(*f);
    EXPECT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(f->Logged("[INFO] Refresh ZELT Zone: example.org"));
    EXPECT_TRUE(f->Logged("[WARN] ZELT Domain zone refresh after record " + c.change +
                          " failed: Error refresh ZELT Zone: Error 500: \"busy\""));
  }
}

TEST_F(DnsRecordTest, FailedCallsAreReportedAndKeepWhatIsRecorded) {
  auto fail = [](const char* method, const char* path) {
    return Json{{"kind", "status"}, {"method", method}, {"path", path}, {"status", 500},
                {"message", "boom"}};
  };
  struct Case {
    std::string name;
    Json fault;  // null: none
    std::function<framework::FixtureResult(framework::Fixture&)> step;
    std::string error;
    std::string first_call;
    bool still_recorded;
  };
  Json climbing = WwwConfig();
  climbing["zone"] = "../../me";
  Json retarget = StoredRecord12();
  retarget.erase("id");
  retarget["target"] = "192.0.2.9";
  const std::vector<Case> cases = {
      {"create refused",
       {{"kind", "status"}, {"method", "POST"}, {"path", "/domain/zone/example.org/record"},
        {"status", 400}, {"message", "Invalid target"}},
       [&](framework::Fixture& f) { return f.Create(WwwConfig()); },
       "Failed to create ZELT Record: Error 400: \"Invalid target\"",
       "POST /domain/zone/example.org/record", false},
      // The zone is one path segment, whatever it holds.
      {"zone cannot leave its path", nullptr,
       [&](framework::Fixture& f) { return f.Create(climbing); },
       "Failed to create ZELT Record: Error 404: ", "POST /domain/zone/..%2F..%2Fme/record", false},
      {"update fails", fail("PUT", "/domain/zone/example.org/record/12"),
       [&](framework::Fixture& f) { return f.Update(retarget); },
       "Failed to update ZELT Record: Error 500: \"boom\"", "PUT /domain/zone/example.org/record/12",
       true},
      {"delete fails", fail("DELETE", "/domain/zone/example.org/record/12"),
       [](framework::Fixture& f) { return f.Destroy(); },
       "Error deleting ZELT Record: Error 500: \"boom\"", "DELETE /domain/zone/example.org/record/12",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
    if (!c.fault.is_null()) AddFault(c.fault);
    auto f = NewFixture();
    if (c.still_recorded) f->SetState(StoredRecord12());
    auto result = c.step(*f);
    EXPECT_THAT(result.error(), HasSubstr(c.error));
    ASSERT_FALSE(Calls().empty());
    EXPECT_THAT(Calls().front(), HasSubstr(c.first_call));
    // Nothing after the failed call: no refresh, no read.
    EXPECT_EQ(Calls().size(), 1u);
    if (c.still_recorded) {
      EXPECT_EQ(f->state()["id"], "12");
    } else {
      EXPECT_TRUE(f->state().is_null());
    }
  }
}

TEST_F(DnsRecordTest, LogsTheRecordsItSends) {
  Json apex = {{"id", "12"}, {"zone", "example.org"}, {"fieldtype", "A"}, {"subdomain", ""},
               {"target", "192.0.2.1"}, {"ttl", 60}};
  ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
  auto f = NewFixture();
  ASSERT_TRUE(f->Create(WwwConfig()).ok());
  EXPECT_TRUE(f->Logged(
      "[DEBUG] ZELT Record create configuration: zelt.ZeltDomainZoneRecord{Id:0, Zone:\"\", "
      "Target:\"192.0.2.5\", Ttl:3600, FieldType:\"A\", SubDomain:\"www\"}"));

  f->SetState(StoredRecord12());
  Json retarget = StoredRecord12();
  retarget.erase("id");
  retarget["target"] = "192.0.2.9";
  ASSERT_TRUE(f->Update(retarget).ok());
  EXPECT_TRUE(f->Logged(
      "[DEBUG] ZELT Record update configuration: zelt.ZeltDomainZoneRecord{Id:0, Zone:\"\", "
      "Target:\"192.0.2.9\", Ttl:60, FieldType:\"A\", SubDomain:\"www\"}"));

  f->SetState(apex);
  ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
  ASSERT_TRUE(f->Destroy().ok());
  EXPECT_TRUE(f->Logged("[INFO] Deleting ZELT Record: example.org., 12"));
  // No read after a delete.
  EXPECT_THAT(Calls(), ElementsAre("DELETE /domain/zone/example.org/record/12",
                                   "POST /domain/zone/example.org/refresh"));
}

// Values the API always refuses fail the plan, tied to their attribute;
// what the API may take (any target of the other types) is left to it.
TEST_F(DnsRecordTest, PlanRefusesWhatTheApiAlwaysRefuses) {
  struct Case {
    Json change;  // merged into WwwConfig()
    std::string error;  // empty: valid
    std::string attribute;
  };
  const std::vector<Case> cases = {
      {{{"ttl", -1}}, "Value -1 is not a valid ttl: it must be 0 (the zone's default) or more", "ttl"},
      {{{"fieldtype", "a"}},
       "Value a is not among valid values ([A AAAA CAA CNAME DKIM DMARC DNAME LOC MX NAPTR NS PTR "
       "SPF SRV SSHFP TLSA TXT])",
       "fieldtype"},
      {{{"target", "192.0.2.300"}},
       "Value 192.0.2.300 is not a valid IPv4: the target of an A record is an IPv4 address", "target"},
      {{{"target", "::ffff:192.0.2.1"}},
       "Value ::ffff:192.0.2.1 is not a valid IPv4: the target of an A record is an IPv4 address",
       "target"},
      {{{"target", "www.example.org."}},
       "Value www.example.org. is not a valid IPv4: the target of an A record is an IPv4 address",
       "target"},
      {{{"fieldtype", "AAAA"}, {"target", "192.0.2.1"}},
       "Value 192.0.2.1 is not a valid IPv6: the target of an AAAA record is an IPv6 address",
       "target"},
      {{{"ttl", 0}}, "", ""},
      {{{"fieldtype", "AAAA"}, {"target", "2001:db8::1"}}, "", ""},
      {{{"fieldtype", "AAAA"}, {"target", "::ffff:192.0.2.1"}}, "", ""},
      {{{"fieldtype", "CNAME"}, {"target", "192.0.2.300"}}, "", ""},
      {{{"fieldtype", "MX"}, {"target", "10 mail.example.org."}}, "", ""},
      // Known only when applied: checked then (the host validates again).
      {{{"target", framework::kUnknownJson}}, "", ""},
  };
  ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
  auto f = NewFixture();
  for (const Case& c : cases) {
    Json config = WwwConfig();
    config.update(c.change);
    SCOPED_TRACE(config.dump());
    EXPECT_TRUE(testing::ValidatedAs(f->Validate(config), c.error, c.attribute));
  }
  EXPECT_TRUE(Calls().empty());

  // The simulator refuses the same, as the API does, on create and change.
  EXPECT_EQ(Api("POST", "/domain/zone/example.org/record",
                R"({"fieldType":"A","target":"192.0.2.300"})").status, 400);
  EXPECT_EQ(Api("POST", "/domain/zone/example.org/record",
                R"({"fieldType":"AAAA","target":"192.0.2.1"})").status, 400);
  EXPECT_EQ(Api("PUT", "/domain/zone/example.org/record/12", R"({"target":"2001:db8::1"})").status, 400);
  EXPECT_EQ(Api("PUT", "/domain/zone/example.org/record/12", R"({"target":"192.0.2.2"})").status, 200);
}

// A read keeps the record it asked for: an answer that names no record or
// another one (or another zone) fails and leaves the state as it was, so
// the next apply does not make a second record.
TEST_F(DnsRecordTest, ReadKeepsTheRecordItAskedFor) {
  struct Case {
    std::string answer;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases = {
      {R"({"id":13,"zone":"example.org","fieldType":"A","subDomain":"www","target":"192.0.2.1","ttl":60})",
       "calling /domain/zone/example.org/record/12:\n\t the answer names record \"13\" instead of \"12\""},
      {"{}", "calling /domain/zone/example.org/record/12:\n\t the answer names no record id instead of \"12\""},
      {"null", "calling /domain/zone/example.org/record/12:\n\t the answer names no record id instead of \"12\""},
      {R"({"id":12,"zone":"other.org","fieldType":"A","subDomain":"www","target":"192.0.2.1","ttl":60})",
       "calling /domain/zone/example.org/record/12:\n\t the answer names zone \"other.org\" instead of "
       "\"example.org\""},
      // DNS names ignore case: the same zone, and the stored spelling stays.
      {R"({"id":12,"zone":"EXAMPLE.org","fieldType":"A","subDomain":"www","target":"192.0.2.1","ttl":60})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
    AddFault({{"kind", "malformed"}, {"method", "GET"}, {"path", "/domain/zone/example.org/record/12"},
              {"body", c.answer}});
    auto f = NewFixture();
    f->SetState(StoredRecord12());
    auto refreshed = f->Refresh();
    if (c.error.empty()) {
      EXPECT_TRUE(refreshed.ok()) << refreshed.error();
    } else {
      EXPECT_THAT(refreshed.error(), HasSubstr(c.error));
    }
    EXPECT_EQ(f->state(), StoredRecord12());
  }
}

// A negative id is none the API hands out: the record is looked for as
// after an id 0 answer, and the one the API made is adopted.
TEST_F(DnsRecordTest, NegativeIdAnswerIsLookedForLikeIdZero) {
  ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
  AddFault({{"kind", "malformed"}, {"method", "POST"}, {"path", "/domain/zone/example.org/record"},
            {"body", R"({"id":-1,"zone":"example.org","fieldType":"A","subDomain":"www","target":"192.0.2.5"})"}});
  auto f = NewFixture();
  auto created = f->Create(WwwConfig());
  ASSERT_TRUE(created.ok()) << created.error();
  const std::string id = created.state["id"];
  EXPECT_NE(id, "-1");
  EXPECT_NE(id, "12");
  EXPECT_TRUE(f->Logged("[WARN] Known ZELT API Bug with Inconsistency API result (id = 0): record[id: -1"));
  EXPECT_EQ(RecordsWithTarget(sim(), "192.0.2.5"), 1u);
}

}  // namespace
}  // namespace zelt

namespace zelt {
namespace {

class DnsRecordListTest : public testing::DnsSimTest {
 protected:
  static void SetUpRecords() {
    ResetZones(Json::array({Zone("example.org", Json::array({
        {{"id", 12}, {"fieldType", "A"}, {"subDomain", "www"}, {"target", "192.0.2.1"}, {"ttl", 60}},
        {{"id", 13}, {"fieldType", "TXT"}, {"subDomain", ""}, {"target", "\"v=spf1 -all\""}, {"ttl", 0}},
        {{"id", 14}, {"fieldType", "A"}, {"subDomain", "mail"}, {"target", "192.0.2.9"}, {"ttl", 0}},
    }))}));
  }
};

// The filters go to the API as query parameters; each result is named by
// its zone and id and reads as the record it is.
TEST_F(DnsRecordListTest, ListsWhatTheFiltersSelect) {
  const std::string www = R"(www.example.org A 192.0.2.1 {"id":"12","zone":"example.org"})";
  const std::string apex = R"(example.org TXT "v=spf1 -all" {"id":"13","zone":"example.org"})";
  const std::string mail = R"(mail.example.org A 192.0.2.9 {"id":"14","zone":"example.org"})";
  const struct {
    const char* what;
    Json config;
    int64_t limit;
    std::vector<std::string> want;
    std::string list_call;
  } cases[] = {
      {"every record", {{"zone", "example.org"}}, 100, {www, apex, mail}, "GET /domain/zone/example.org/record"},
      {"one type", {{"zone", "example.org"}, {"fieldtype", "A"}}, 100, {www, mail},
       "GET /domain/zone/example.org/record?fieldType=A"},
      {"one subdomain", {{"zone", "example.org"}, {"subdomain", "www"}}, 100, {www},
       "GET /domain/zone/example.org/record?subDomain=www"},
      {"the apex", {{"zone", "example.org"}, {"subdomain", ""}}, 100, {apex},
       "GET /domain/zone/example.org/record?subDomain="},
      {"both, escaped", {{"zone", "example.org"}, {"fieldtype", "A"}, {"subdomain", "a&b=c"}}, 100, {},
       "GET /domain/zone/example.org/record?fieldType=A&subDomain=a%26b%3Dc"},
      {"the limit stops the reads", {{"zone", "example.org"}}, 1, {www}, "GET /domain/zone/example.org/record"},
      {"an unknown zone", {{"zone", "nope.org"}}, 100,
       {"error: Error listing /domain/zone/nope.org/record: Error 404: \"This service does not exist: nope.org\""},
       "GET /domain/zone/nope.org/record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpRecords();
    EXPECT_THAT(List(kType, c.config, c.limit), ElementsAreArray(c.want));
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), c.list_call);
    // One GET per result the host takes, none past the limit.
    EXPECT_EQ(calls.size(), 1 + (c.want.size() == 1 && c.want[0].rfind("error", 0) == 0 ? 0 : c.want.size()));
  }
}

TEST_F(DnsRecordListTest, WholeObjectsAndFailedReads) {
  SetUpRecords();
  std::vector<Json> objects;
  EXPECT_EQ(List(kType, {{"zone", "example.org"}, {"subdomain", "www"}}, 100, true, &objects).size(), 1u);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0], Json({{"id", "12"}, {"zone", "example.org"}, {"fieldtype", "A"}, {"subdomain", "www"},
                              {"target", "192.0.2.1"}, {"ttl", 60}}));

  // A record that fails to read ends the listing with the read's error; one
  // deleted since the list was answered is left out.
  SetUpRecords();
  for (auto [id, status] : {std::pair{"13", 404}, std::pair{"14", 500}}) {
    AddFault({{"kind", "status"}, {"method", "GET"}, {"path", std::string("/domain/zone/example.org/record/") + id},
              {"status", status}, {"message", "injected"}});
  }
  std::vector<std::string> got = List(kType, {{"zone", "example.org"}});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_THAT(got[0], HasSubstr("www.example.org A"));
  EXPECT_THAT(got[1], HasSubstr("error: Unable to find zone record 14 after retries"));
}

}  // namespace
}  // namespace zelt

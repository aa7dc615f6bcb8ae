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
#include "framework/resource_data.h"
#include "framework/testing/fixture.h"
#include "zelt/resource_zelt_domain_zone_record.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::Json;

// Drives the record resource against the simulated API and checks the request bodies, the order of
// calls, the retries, the search for a record whose creation gave no id, and what stays recorded
// after a failure. Where a test has a case table, each pass resets the zones, queues its faults
// and builds a new fixture before the step runs. A successful create or update ends with a zone
// refresh and a read, a delete with the refresh alone. Waiting is measured on the fixture's own
// clock, so the bounds on retry time are checked against that clock.
constexpr char kType[] = "zelt_domain_zone_record";

class DnsRecordTest : public testing::DnsSimTest {
 protected:
  static std::unique_ptr<framework::Fixture> NewFixture() {
    return std::make_unique<framework::Fixture>(resourceZeltDomainZoneRecord(), Meta(), kType);
  }
  // www A 192.0.2.5 in example.org, ttl left to its default.
  static Json WwwConfig() {
    // With no ttl key here, the expected bodies carry ttl 3600. A ttl set to 0 is a different case
    // and is left out of the body.
    return {{"zone", "example.org"}, {"fieldtype", "A"}, {"subdomain", "www"},
            {"target", "192.0.2.5"}};
  }
  // Record 12 of example.org as the host recorded it.
  static Json StoredRecord12() {
    return {{"id", "12"},        {"zone", "example.org"}, {"fieldtype", "A"},
            {"subdomain", "www"}, {"target", "192.0.2.1"}, {"ttl", 60}};
  }
  // The same record in the API's form: a numeric id, the keys fieldType and subDomain, and no
  // zone, since that comes from the zone it is put in. The values must agree with StoredRecord12,
  // because the import test compares the two.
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
    // The ttl expected in the state after the closing read. It is 0 when the body carried none.
    int ttl_read_back;
  };
  Json zero_ttl = WwwConfig();
  zero_ttl["ttl"] = 0;
  Json apex = WwwConfig();
  // Without a subdomain the record belongs to the zone itself. The key is then missing from the
  // body, where a redirection would send an empty string, and the state still reads back "".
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
    // The id is taken from the result because the API assigns it. The list is exact, so a second
    // read or a missing refresh fails.
    EXPECT_THAT(Calls(), ElementsAre("POST /domain/zone/example.org/record " + c.body,
                                     "POST /domain/zone/example.org/refresh",
                                     "GET /domain/zone/example.org/record/" + id));
    EXPECT_EQ(created.state["zone"], "example.org");
    EXPECT_EQ(created.state["target"], "192.0.2.5");
    EXPECT_EQ(created.state["fieldtype"], "A");
    EXPECT_EQ(created.state["subdomain"], c.config.value("subdomain", ""));
    EXPECT_EQ(created.state["ttl"], c.ttl_read_back);
    // Planning the same configuration again must not ask for a replacement, for example because of
    // the ttl or subdomain that was left out.
    EXPECT_FALSE(f->Plan(c.config).replaced);
  }
}

TEST_F(DnsRecordTest, UpdatePutsPresentFieldsToTheConfiguredZonePath) {
  struct Case {
    std::string name;
    Json change;  // merged into the stored configuration
    std::string put;
    // The zone whose path takes the PUT, the refresh and the read alike.
    std::string zone_read;
  };
  const std::vector<Case> cases = {
      {"target", {{"target", "192.0.2.9"}},
       R"(PUT /domain/zone/example.org/record/12 {"target":"192.0.2.9","ttl":60,"fieldType":"A","subDomain":"www"})",
       "example.org"},
      {"ttl 0 is left out", {{"ttl", 0}},
       R"(PUT /domain/zone/example.org/record/12 {"target":"192.0.2.1","fieldType":"A","subDomain":"www"})",
       "example.org"},
      // The zone is no part of the body: it only picks the path.
      {"zone", {{"zone", "other.org"}},
       R"(PUT /domain/zone/other.org/record/12 {"target":"192.0.2.1","ttl":60,"fieldType":"A","subDomain":"www"})",
       "other.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both zones hold a record 12, so the PUT under other.org finds one to update.
    ResetZones(Json::array({Zone("example.org", Json::array({Record12()})),
                            Zone("other.org", Json::array({Record12()}))}));
    auto f = NewFixture();
    f->SetState(StoredRecord12());
    Json config = StoredRecord12();
    // The id belongs to the state and not to the configuration. It reaches the API through the
    // path, as the 12 at its end.
    config.erase("id");
    config.update(c.change);
    auto updated = f->Update(config);
    ASSERT_TRUE(updated.ok()) << updated.error();
    // None of these changes, the zone included, replaces the record. A new fieldtype does, as the
    // next test shows.
    EXPECT_FALSE(updated.replaced);
    EXPECT_EQ(updated.state["id"], "12");
    EXPECT_THAT(Calls(), ElementsAre(c.put, "POST /domain/zone/" + c.zone_read + "/refresh",
                                     "GET /domain/zone/" + c.zone_read + "/record/12"));
  }
}

TEST_F(DnsRecordTest, FieldtypeChangeDeletesAndCreatesANewRecord) {
  ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
  auto f = NewFixture();
  f->SetState(StoredRecord12());
  Json config = StoredRecord12();
  config.erase("id");
  // The type is what forces the replacement; a new target alone is an update in place. The ttl 60
  // and the subdomain www are kept from the configuration and show up in the new POST.
  config["fieldtype"] = "TXT";
  config["target"] = "hello";

  auto replaced = f->Update(config);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_TRUE(replaced.replaced);
  const std::string id = replaced.state["id"];
  EXPECT_NE(id, "12");
  // The old record is deleted before the new one is created, and each of the two steps refreshes
  // the zone. Only the creation is followed by a read.
  EXPECT_THAT(Calls(),
              ElementsAre("DELETE /domain/zone/example.org/record/12",
                          "POST /domain/zone/example.org/refresh",
                          R"(POST /domain/zone/example.org/record {"target":"hello","ttl":60,"fieldType":"TXT","subDomain":"www"})",
                          "POST /domain/zone/example.org/refresh",
                          "GET /domain/zone/example.org/record/" + id));
}

// Tests the import twice: first the function that splits the id, called directly, then the whole
// import through the host.
TEST_F(DnsRecordTest, ImportIdIsRecordIdDotZone) {
  struct Case {
    std::string import_id;
    std::string id;
    std::string zone;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"4213.example.org", "4213", "example.org", ""},
      {"4213.sub.example.org", "4213", "sub.example.org", ""},
      {"4213", "", "", "Import Id is not ZELT_ID.zone formatted"},
  };
  // The resource data keeps a pointer to this schema, so the type has to outlive the loop.
  const framework::ResourceType type = resourceZeltDomainZoneRecord();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import_id);
    framework::ResourceData data(&type.schema, framework::Value(), framework::Value());
    // The import id arrives as the resource's id and is replaced by its first part. The split is
    // at the first dot: "4213.sub.example.org" gives id 4213 and zone sub.example.org, so dots
    // within the zone are kept.
    data.SetId(c.import_id);
    base::Status s = resourceZeltDomainZoneRecordImportState(data, Meta());
    if (!c.error.empty()) {
      EXPECT_EQ(s.message(), c.error);
      // After a refused id there is no id or zone to compare.
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(data.Id(), c.id);
    EXPECT_EQ(data.GetString("zone"), c.zone);
  }

  // Through the host's import: one plain read, then the full state.
  ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
  auto f = NewFixture();
  auto imported = f->Import("12.example.org");
  ASSERT_TRUE(imported.ok()) << imported.error();
  Json expected = StoredRecord12();
  // Goes through the expected keys only, so an attribute that StoredRecord12 does not list would
  // not fail the test.
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(imported.state[key], value) << key;
  EXPECT_THAT(Calls(), ElementsAre("GET /domain/zone/example.org/record/12"));
}

// A new record may stay invisible for a while, so its 404s are waited out
// for a minute; in a refresh, and for any other failure, the read fails at
// once and the recorded record stays.
TEST_F(DnsRecordTest, ReadRetriesNotFoundOnlyForANewRecord) {
  // The first two reads of the new record answer 404 and the third shows it, which is why the
  // first case expects 3 reads.
  const Json hide_two_reads = {{"kind", "hide_new"},
                               {"method", "POST"},
                               {"path", "/domain/zone/example.org/record"},
                               {"reads", 2}};
  // The star stands for the record id, which is not known before the creation has run.
  auto status_on_read = [](int status) {
    return Json{{"kind", "status"},
                {"method", "GET"},
                {"path", "/domain/zone/example.org/record/*"},
                {"status", status},
                {"message", "injected"}};
  };
  struct Case {
    std::string name;
    bool create;  // else a refresh of record 12
    Json fault;
    // Counts the GETs on the record's own path; reads of other records do not count.
    size_t reads;
    std::string error;  // empty: success
    // The least time that must pass on the fixture's clock. The check below allows less than 30
    // seconds on top, so a record that never shows must fail between 60 and 90 seconds.
    std::chrono::seconds min_wait;
  };
  // Only the 404 cases of a new record read more than once: 3 reads when it shows up, 10 when it
  // never does. A 403 or a dropped connection ends after one read, as does any failure in a
  // refresh.
  const std::vector<Case> cases = {
      {"new record shown after two 404s", true, hide_two_reads, 3, "", std::chrono::seconds(1)},
      {"new record never shown", true, status_on_read(404), 10,
       R"(after retries: Unable to find zone record example.org/)", std::chrono::seconds(60)},
      {"new record refused", true, status_on_read(403), 1, R"(after retries: Error 403: "injected")",
       std::chrono::seconds(0)},
      {"new record cut off", true,
       {{"kind", "drop"}, {"method", "GET"}, {"path", "/domain/zone/example.org/record/*"}}, 1,
       "after retries: Unable to find zone record example.org/", std::chrono::seconds(0)},
      {"refresh of a deleted record", false, status_on_read(404), 1,
       R"(Unable to find zone record 12 after retries: Unable to find zone record example.org/12 after retries: Error 404: "injected")",
       std::chrono::seconds(0)},
      {"refresh cut off", false,
       {{"kind", "drop"}, {"method", "GET"}, {"path", "/domain/zone/example.org/record/12"}}, 1,
       "Unable to find zone record 12 after retries: ", std::chrono::seconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Record 12 is there for the refresh cases. The creations add a record of their own beside it.
    ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
    AddFault(c.fault);
    auto f = NewFixture();
    framework::FixtureResult result;
    if (c.create) {
      result = f->Create(WwwConfig());
    } else {
      f->SetState(StoredRecord12());
      result = f->Refresh();
    }
    // A creation whose read failed still returns a state with the new id, and the read count needs
    // that id for its path.
    const std::string id = c.create ? result.state.value("id", "") : "12";
    // An empty id here means that the creation itself failed, so the counts below would say
    // nothing.
    ASSERT_FALSE(id.empty()) << result.error();
    // There is one body for each matching call, so the size is the number of reads, even though a
    // GET of a record sends no body.
    EXPECT_EQ(BodiesOf("GET", "/domain/zone/example.org/record/" + id).size(), c.reads);
    EXPECT_GE(f->clock().Elapsed(), c.min_wait);
    EXPECT_LT(f->clock().Elapsed(), c.min_wait + std::chrono::seconds(30));
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error();
      // The only case that succeeds is a creation, so the target is the one from WwwConfig.
      EXPECT_EQ(result.state["target"], "192.0.2.5");
    } else {
      EXPECT_THAT(result.error(), HasSubstr(c.error));
      EXPECT_EQ(result.state["id"], id);  // still recorded
    }
  }
}

// Records 40, 12 and 7 of example.org; `matching` ones equal the creation
// record in target, subdomain and type (the ttl differs and does not count).
Json SearchZone(std::vector<int> matching) {
  Json records = Json::array();
  // The ids are deliberately out of order. A search that followed the list would fetch 12 first,
  // while the expected order is 40, 12, 7.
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
    // The ids read one by one, in order. The adopted record appears twice, once for the search and
    // once for the read that ends the create: with only 7 matching, the search reads 40, 12 and 7,
    // then 7 is read again.
    std::vector<std::string> fetched;
    std::string id;     // empty: the create fails with `error`
    std::string error;
  };
  // A failed lookup ends the search. In the last case 40 does not match and 12 answers 403, so 7
  // is never read although it would match.
  const std::vector<Case> cases = {
      {"40 and 7 match", SearchZone({40, 7}), nullptr, {"40", "40"}, "40", ""},
      {"only 7 matches", SearchZone({7}), nullptr, {"40", "12", "7", "7"}, "7", ""},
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
  // Expected as the body of the list request. Its ttl is 3600 while the zone's records have 999,
  // and the match still succeeds because the ttl is not compared.
  const std::string sent = R"({"target":"192.0.2.5","ttl":3600,"fieldType":"A","subDomain":"www"})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetZones(Json::array({c.zone}));
    // A 200 answer without a record: nothing new in the zone, id 0 decoded.
    AddFault({{"kind", "status"}, {"method", "POST"}, {"path", "/domain/zone/example.org/record"},
              {"status", 200}, {"message", "created"}});
    // Comes on top of the fault on the POST, so the creation gives no id and the search then fails
    // as well.
    if (!c.extra_fault.is_null()) AddFault(c.extra_fault);
    auto f = NewFixture();
    auto created = f->Create(WwwConfig());

    std::vector<std::string> fetched;
    for (const std::string& call : Calls()) {
      const std::string prefix = "GET /domain/zone/example.org/record/";
      // rfind with position 0 tests for a prefix. The prefix ends with a slash, so the request for
      // the whole list, which has none after "record", is not counted.
      if (call.rfind(prefix, 0) == 0) fetched.push_back(call.substr(prefix.size()));
    }
    EXPECT_THAT(fetched, ElementsAreArray(c.fetched));
    // The list is asked for with the creation record as its body.
    EXPECT_THAT(BodiesOf("GET", "/domain/zone/example.org/record"), ElementsAre(sent));
    EXPECT_TRUE(f->Logged("[WARN] Known ZELT API Bug with Inconsistency API result (id = 0): "
                          "record[id: 0, zone: , subdomain: , type: , target: ]"));
    if (c.id.empty()) {
      EXPECT_EQ(created.error(), c.error);
      // When no record is adopted, nothing is recorded, so the error is what tells the user about
      // a possible orphan.
      EXPECT_TRUE(created.state.is_null());
    } else {
      ASSERT_TRUE(created.ok()) << created.error();
      EXPECT_EQ(created.state["id"], c.id);
      // The adopted record's ttl comes from the API; the 3600 that was sent would show that the
      // state had not been read back.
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
  // Each fault applies to a single POST, and both are meant to hit the same one: the creation
  // answers id 0 and its record stays hidden at first.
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
  // The create must end with the new record's real id, neither the 0 from the answer nor the
  // record that was there before.
  EXPECT_NE(id, "0");
  EXPECT_NE(id, "12");
  // Three 404s, the match, then the read that ends the create.
  EXPECT_EQ(BodiesOf("GET", "/domain/zone/example.org/record/" + id).size(), 5u);
  // The search starts at the highest id and waits out the 404s there. If it gave up on the new
  // record and moved on, record 12 would be read next.
  EXPECT_TRUE(BodiesOf("GET", "/domain/zone/example.org/record/12").empty());
  EXPECT_EQ(created.state["target"], "192.0.2.5");
}

TEST_F(DnsRecordTest, FailedZoneRefreshIsOnlyAWarning) {
  struct Case {
    // Used three ways: as the trace, as the word in the expected warning, and to decide whether
    // the case starts with record 12 in the state.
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
    // Set up in each pass, after the zones are reset, so the change itself succeeds and only the
    // refresh of the zone answers 500.
    AddFault({{"kind", "status"}, {"method", "POST"}, {"path", "/domain/zone/*/refresh"},
              {"status", 500}, {"message", "busy"}});
    auto f = NewFixture();
    if (c.change != "creation") f->SetState(StoredRecord12());
    auto result = c.step(*f);
    // The record was already changed when the refresh failed. Reporting an error here would make a
    // finished change look undone.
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
    // Serves as setup and as expectation: the update and delete cases start with record 12 and
    // must still have it, the creations start with nothing and must record nothing.
    bool still_recorded;
  };
  // The two creations need no injected fault. The simulator itself answers 400 to the unknown type
  // and 404 to the unknown zone.
  Json bogus = WwwConfig();
  bogus["fieldtype"] = "BOGUS";
  Json climbing = WwwConfig();
  // The slashes go out as %2F, so the call stays below /domain/zone/ with "..%2F..%2Fme" as the
  // zone.
  climbing["zone"] = "../../me";
  Json retarget = StoredRecord12();
  retarget.erase("id");
  retarget["target"] = "192.0.2.9";
  const std::vector<Case> cases = {
      {"create refused", nullptr, [&](framework::Fixture& f) { return f.Create(bogus); },
       "Failed to create ZELT Record: Error 400: ", "POST /domain/zone/example.org/record", false},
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
    // Compares a part only, since a POST or PUT is recorded together with its body.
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
  // A state with an empty subdomain, used for the delete at the end. The log line joins zone and
  // subdomain with a dot and here ends in "example.org.", with nothing after the dot.
  Json apex = {{"id", "12"}, {"zone", "example.org"}, {"fieldtype", "A"}, {"subdomain", ""},
               {"target", "192.0.2.1"}, {"ttl", 60}};
  ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
  auto f = NewFixture();
  ASSERT_TRUE(f->Create(WwwConfig()).ok());
  EXPECT_TRUE(f->Logged(
      "[DEBUG] ZELT Record create configuration: zelt.ZeltDomainZoneRecord{Id:0, Zone:\"\", "
      "Target:\"192.0.2.5\", Ttl:3600, FieldType:\"A\", SubDomain:\"www\"}"));

  // Replaces the state the create has just left, so the update is sent for record 12. The logged
  // line still shows Id:0, because the id is not part of the body.
  f->SetState(StoredRecord12());
  Json retarget = StoredRecord12();
  retarget.erase("id");
  retarget["target"] = "192.0.2.9";
  ASSERT_TRUE(f->Update(retarget).ok());
  EXPECT_TRUE(f->Logged(
      "[DEBUG] ZELT Record update configuration: zelt.ZeltDomainZoneRecord{Id:0, Zone:\"\", "
      "Target:\"192.0.2.9\", Ttl:60, FieldType:\"A\", SubDomain:\"www\"}"));

  f->SetState(apex);
  // The reset puts record 12 back as it was and also clears the list of calls. Without that, the
  // exact match at the end would include those of the create and the update.
  ResetZones(Json::array({Zone("example.org", Json::array({Record12()}))}));
  ASSERT_TRUE(f->Destroy().ok());
  EXPECT_TRUE(f->Logged("[INFO] Deleting ZELT Record: example.org., 12"));
  // No read after a delete.
  EXPECT_THAT(Calls(), ElementsAre("DELETE /domain/zone/example.org/record/12",
                                   "POST /domain/zone/example.org/refresh"));
}

}  // namespace
}  // namespace zelt

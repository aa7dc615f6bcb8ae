// zelt_ip_reverse against zelt-sim, driven like the host drives it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/resource_data.h"
#include "framework/testing/fixture.h"
#include "framework/testing/json_value.h"
#include "plan_check_support.h"
#include "sim_test_support.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;

constexpr char kType[] = "zelt_ip_reverse";

// Each test starts from two blocks, one IPv4 and one IPv6, that hold no entries. The tests drive a
// framework::Fixture through steps such as create, update, refresh, import and destroy, and
// compare the calls the simulator recorded, the state the fixture holds and what was logged.
class IpReverseTest : public testing::SimTest {
 protected:
  void SetUp() override {
    Reset({{"ipBlocks", Json::array({{{"block", "192.0.2.0/24"}}, {{"block", "2001:db8::/64"}}})}});
  }
  static std::unique_ptr<framework::Fixture> NewFixture() {
    return std::make_unique<framework::Fixture>(Resource(kType), Meta(), kType);
  }
  static Json Www() { return {{"ip", "192.0.2.7/32"}, {"reverse", "www.example.com."}}; }
  // The entry of Www(), created through the provider.
  static std::unique_ptr<framework::Fixture> WithWww() {
    auto f = NewFixture();
    auto created = f->Create(Www());
    EXPECT_TRUE(created.ok()) << created.error();
    // Drops the calls of this create, so that a test sees only those of the step it makes next.
    // The fixture's own log is kept: the create line is looked up in it later.
    ClearJournal();
    return f;
  }
  // True when the plan for config succeeds and equals the state held, so that applying it would
  // change nothing. A plan that fails gives false.
  static bool PlansNothing(framework::Fixture& f, const Json& config) {
    auto plan = f.Plan(config);
    return plan.ok() && plan.planned == f.state();
  }
};

TEST_F(IpReverseTest, CreateTakesOrDerivesTheAddressAndNamesTheEntryByBoth) {
  struct Case {
    std::string name;
    Json config;
    std::string post;  // path and body
    std::string get;
    std::string id;
    std::string ipreverse;  // as recorded
  };
  // The slash of the block is sent as %2F, so that the block remains one path segment. The id
  // joins the block as configured and the address in canonical form, while ipreverse keeps the
  // spelling given: 2001:DB8::0009 stays in the state, but the id ends in 2001:db8::9.
  const std::vector<Case> cases = {
      {"a /32 names its address", Www(),
       R"(POST /ip/192.0.2.7%2F32/reverse {"ipReverse":"192.0.2.7","reverse":"www.example.com."})",
       "GET /ip/192.0.2.7%2F32/reverse/192.0.2.7", "192.0.2.7/32_192.0.2.7", "192.0.2.7"},
      {"a /128 in canonical form", {{"ip", "2001:DB8::1/128"}, {"reverse", "v6.example.com."}},
       R"(POST /ip/2001:DB8::1%2F128/reverse {"ipReverse":"2001:db8::1","reverse":"v6.example.com."})",
       "GET /ip/2001:DB8::1%2F128/reverse/2001:db8::1", "2001:DB8::1/128_2001:db8::1", "2001:db8::1"},
      {"an address of a larger block",
       {{"ip", "192.0.2.0/24"}, {"ipreverse", "192.0.2.9"}, {"reverse", "nine.example.com."}},
       R"(POST /ip/192.0.2.0%2F24/reverse {"ipReverse":"192.0.2.9","reverse":"nine.example.com."})",
       "GET /ip/192.0.2.0%2F24/reverse/192.0.2.9", "192.0.2.0/24_192.0.2.9", "192.0.2.9"},
      // The API answers 2001:db8::9; the spelling given stays, so nothing
      // is planned for it afterwards.
      {"another spelling of the address",
       {{"ip", "2001:db8::/64"}, {"ipreverse", "2001:DB8::0009"}, {"reverse", "nine.example.com."}},
       R"(POST /ip/2001:db8::%2F64/reverse {"ipReverse":"2001:DB8::0009","reverse":"nine.example.com."})",
       "GET /ip/2001:db8::%2F64/reverse/2001:DB8::0009", "2001:db8::/64_2001:db8::9",
       "2001:DB8::0009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework ran SetUp once before the test. It runs again for each row, since the
    // entries and calls of the row before would otherwise show up in the checks below.
    SetUp();
    auto f = NewFixture();
    auto created = f->Create(c.config);
    ASSERT_TRUE(created.ok()) << created.error();
    // The exact list also shows that create reads the entry back once after posting it, and asks
    // nothing else under /ip.
    EXPECT_THAT(Calls("/ip"), ElementsAre(c.post, c.get));
    EXPECT_EQ(created.state["id"], c.id);
    EXPECT_EQ(created.state["ipreverse"], c.ipreverse);
    EXPECT_EQ(created.state["reverse"], c.config["reverse"]);
    EXPECT_TRUE(PlansNothing(*f, c.config));
  }
  auto f = WithWww();
  EXPECT_TRUE(f->Logged(R"([DEBUG] ZELT IP Reverse create configuration: zelt.ZeltIpReverse{IpReverse:"192.0.2.7", Reverse:"www.example.com."})"));
}

TEST_F(IpReverseTest, CreateRefusals) {
  struct Case {
    std::string name;
    Json config;
    std::string error;
    bool calls;  // whether the API was asked at all
  };
  // The rows are refused before any call, except the last: its block and address fit together, so
  // only the API can tell that the account does not have the block.
  const std::vector<Case> cases = {
      {"a block of several IPv4 addresses", {{"ip", "192.0.2.0/24"}, {"reverse", "x."}},
       "ipreverse must be set if ip (192.0.2.0/24) is not a /32", false},
      {"a block of several IPv6 addresses", {{"ip", "2001:db8::/64"}, {"reverse", "x."}},
       "ipreverse must be set if ip (2001:db8::/64) is not a /128", false},
      {"an address for a block", {{"ip", "192.0.2.7"}, {"reverse", "x."}},
       "Value 192.0.2.7 is not a valid IP block", false},
      {"not an address", {{"ip", "192.0.2.0/24"}, {"ipreverse", "192.0.2"}, {"reverse", "x."}},
       "Value 192.0.2 is not a valid IP", false},
      {"an address outside the block",
       {{"ip", "192.0.2.0/24"}, {"ipreverse", "198.51.100.1"}, {"reverse", "x."}},
       "ipreverse 198.51.100.1 is not an address of the block 192.0.2.0/24 (ip)", false},
      {"an empty name", {{"ip", "192.0.2.7/32"}, {"reverse", ""}}, "reverse must not be empty",
       false},
      {"a block of another account",
       {{"ip", "198.51.100.0/24"}, {"ipreverse", "198.51.100.1"}, {"reverse", "x."}},
       "Failed to create ZELT IP Reverse: Error 404: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto f = NewFixture();
    auto created = f->Create(c.config);
    EXPECT_THAT(created.error(), HasSubstr(c.error));
    // A refused create must leave no state, or the host would take the entry for an existing one.
    EXPECT_TRUE(f->state().is_null());
    EXPECT_EQ(Calls("/ip").empty(), !c.calls);
  }

  // A block known only when applied is checked then, before any call.
  SetUp();
  // This create is called directly instead of through the fixture, so it has to check the block
  // itself. The type stays in a local because data is given the address of its schema.
  framework::ResourceType type = Resource(kType);
  auto config = framework::ObjectFromJson(type.schema, {{"ip", "bogus"}, {"reverse", "x."}});
  ASSERT_TRUE(config.ok()) << config.status().message();
  framework::ResourceData data(&type.schema, framework::Value(), *config);
  EXPECT_EQ(type.create(data, Meta()).message(), "Value bogus is not a valid IP block");
  EXPECT_TRUE(Calls("/ip").empty());
}

TEST_F(IpReverseTest, OnlyTheNameChangesInPlace) {
  struct Case {
    std::string name;
    Json change;
    bool replaced;
    std::vector<std::string> calls;
    std::string logged;
  };
  // A change of the name alone posts to the same block and address, which overwrites the name
  // there. A change of ip or ipreverse deletes the old entry first and then creates the new one,
  // so the order of the calls is part of the check.
  const std::vector<Case> cases = {
      {"a new name", {{"reverse", "web.example.com."}}, false,
       {R"(POST /ip/192.0.2.7%2F32/reverse {"ipReverse":"192.0.2.7","reverse":"web.example.com."})",
        "GET /ip/192.0.2.7%2F32/reverse/192.0.2.7"},
       R"([DEBUG] ZELT IP Reverse update configuration: zelt.ZeltIpReverse{IpReverse:"192.0.2.7", Reverse:"web.example.com."})"},
      // The entry of the former address would be left behind by an update.
      {"a new address", {{"ip", "192.0.2.0/24"}, {"ipreverse", "192.0.2.8"}}, true,
       {"DELETE /ip/192.0.2.7%2F32/reverse/192.0.2.7",
        R"(POST /ip/192.0.2.0%2F24/reverse {"ipReverse":"192.0.2.8","reverse":"www.example.com."})",
        "GET /ip/192.0.2.0%2F24/reverse/192.0.2.8"},
       "[INFO] Deleting ZELT IP Reverse: www.example.com.->192.0.2.7"},
      {"a new block", {{"ip", "192.0.2.8/32"}}, true,
       {"DELETE /ip/192.0.2.7%2F32/reverse/192.0.2.7",
        R"(POST /ip/192.0.2.8%2F32/reverse {"ipReverse":"192.0.2.8","reverse":"www.example.com."})",
        "GET /ip/192.0.2.8%2F32/reverse/192.0.2.8"},
       "[DEBUG] ZELT IP Reverse create configuration: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto f = WithWww();
    Json config = Www();
    config.update(c.change);
    auto changed = f->Update(config);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_EQ(changed.replaced, c.replaced);
    EXPECT_EQ(Calls("/ip"), c.calls);
    EXPECT_TRUE(f->Logged(c.logged));
    EXPECT_TRUE(PlansNothing(*f, config));
  }
}

// Only a 404 means the entry is gone; an outage or a refused credential must
// not make the host forget an entry and create it again.
TEST_F(IpReverseTest, RefreshDropsOnlyWhatTheApiDoesNotKnow) {
  const std::string path = "/ip/192.0.2.7%2F32/reverse/192.0.2.7";
  // The common faults are given the prefix that the read puts before an error. The two rows added
  // below answer with a body that parses but names the wrong address or none.
  std::vector<ReadFault> rows = CommonReadFaults("calling " + path + ":\n\t ");
  // An answer for another entry is no news of this one.
  rows.push_back({"answer for another address",
                  {{"kind", "malformed"}, {"body", R"({"ipReverse":"192.0.2.8","reverse":"www.example.com."})"}},
                  "calling " + path + ":\n\t the answer names address \"192.0.2.8\" instead of \"192.0.2.7\""});
  rows.push_back({"answer without the address", {{"kind", "malformed"}, {"body", R"({"reverse":"x."})"}},
                  "calling " + path + ":\n\t the answer names no address id instead of \"192.0.2.7\""});
  ExpectReadFaults({.recorded =
                        [this] {
                          // Starts from a clean simulator and a newly recorded entry whenever it
                          // is called, so one fault cannot affect the next.
                          SetUp();
                          return WithWww();
                        },
                    .path = [&](const Json&) { return path; },
                    .removed = [](const Json&) { return "IP Reverse 192.0.2.7/32_192.0.2.7"; }},
                   rows);

  // A name changed outside is read back, and planned back.
  SetUp();
  auto f = WithWww();
  // The simulator is changed behind the provider's back: a second POST for the same address
  // replaces the name.
  ASSERT_EQ(Api("POST", "/ip/192.0.2.0%2F24/reverse",
                R"({"ipReverse":"192.0.2.7","reverse":"other.example.com."})")
                .status,
            200);
  ASSERT_TRUE(f->Refresh().ok());
  EXPECT_EQ(f->state()["reverse"], "other.example.com.");
  EXPECT_FALSE(PlansNothing(*f, Www()));
}

// The entry is the one the request named, whatever the answer says of it:
// an answer without the address gave the id "<block>_" before.
TEST_F(IpReverseTest, CreateAnswerWithoutTheAddressKeepsTheOneAsked) {
  for (const char* answer : {R"({"reverse":"www.example.com."})", R"({"ipReverse":"192.0.2.99"})"}) {
    SCOPED_TRACE(answer);
    SetUp();
    // Only the answer to the POST is replaced. The read that follows is answered as usual, so the
    // create can still succeed.
    AddFault({{"kind", "malformed"}, {"method", "POST"}, {"path", "/ip/192.0.2.7%2F32/reverse"},
              {"body", answer}});
    auto f = NewFixture();
    auto created = f->Create(Www());
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created.state["id"], "192.0.2.7/32_192.0.2.7");
    EXPECT_EQ(created.state["ipreverse"], "192.0.2.7");
    EXPECT_TRUE(PlansNothing(*f, Www()));
  }
}

// The import id is the type's own id, "BLOCK_ADDRESS"; the read fills in
// the name, and a configuration that matches the entry then plans nothing.
TEST_F(IpReverseTest, ImportIdIsBlockUnderscoreAddress) {
  const std::string form = "is not BLOCK_ADDRESS formatted (e.g. 192.0.2.0/24_192.0.2.7): ";
  struct Case {
    std::string import_id;
    Json config;        // matching the imported entry
    std::string error;  // empty: imported
  };
  // An import id needs exactly one underscore, a block with a prefix, and an address that lies in
  // that block. The second row leaves ipreverse out of its configuration, which must still plan
  // nothing, as the /32 implies the address.
  const std::vector<Case> cases = {
      {"192.0.2.0/24_192.0.2.10",
       {{"ip", "192.0.2.0/24"}, {"ipreverse", "192.0.2.10"}, {"reverse", "ten.example.com."}}, ""},
      {"192.0.2.10/32_192.0.2.10", {{"ip", "192.0.2.10/32"}, {"reverse", "ten.example.com."}}, ""},
      {"2001:db8::/64_2001:db8::9",
       {{"ip", "2001:db8::/64"}, {"ipreverse", "2001:db8::9"}, {"reverse", "nine.example.com."}}, ""},
      {"192.0.2.10", {}, "it must hold exactly one \"_\""},
      {"192.0.2.0/24_192.0.2.10_x", {}, "it must hold exactly one \"_\""},
      {"192.0.2.0_192.0.2.10", {}, "BLOCK \"192.0.2.0\" is not an IP block in CIDR notation"},
      {"192.0.2.0/24_192.0.2", {}, "ADDRESS \"192.0.2\" is not an IP address"},
      {"192.0.2.0/24_198.51.100.1", {}, "ADDRESS 198.51.100.1 is not in BLOCK 192.0.2.0/24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import_id);
    // Unlike SetUp this puts an entry into both blocks, since import reads one that exists already
    // and creates none.
    Reset({{"ipBlocks",
            Json::array({{{"block", "192.0.2.0/24"},
                          {"reverses", Json::array({{{"ipReverse", "192.0.2.10"}, {"reverse", "ten.example.com."}}})}},
                         {{"block", "2001:db8::/64"},
                          {"reverses", Json::array({{{"ipReverse", "2001:db8::9"}, {"reverse", "nine.example.com."}}})}}})}});
    auto f = NewFixture();
    auto imported = f->Import(c.import_id);
    if (!c.error.empty()) {
      EXPECT_EQ(imported.error(), "Import Id \"" + c.import_id + "\" " + form + c.error);
      EXPECT_TRUE(Calls("/ip").empty());
      continue;
    }
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(imported.state["id"], c.import_id);
    EXPECT_EQ(imported.state["reverse"], c.config["reverse"]);
    EXPECT_TRUE(PlansNothing(*f, c.config));
  }

  // An entry the API does not have is not imported.
  auto f = NewFixture();
  EXPECT_THAT(f->Import("192.0.2.0/24_192.0.2.11").error(), HasSubstr("non-existent"));
}

// The address must lie in the block: the API refuses any other, so the
// plan does.
TEST_F(IpReverseTest, PlanChecksTheAddressAgainstTheBlock) {
  auto f = NewFixture();
  struct Case {
    Json config;
    std::string error;  // empty: valid
  };
  const std::vector<Case> cases = {
      {{{"ip", "192.0.2.0/24"}, {"ipreverse", "192.0.3.1"}, {"reverse", "x."}},
       "ipreverse 192.0.3.1 is not an address of the block 192.0.2.0/24 (ip)"},
      {{{"ip", "2001:db8::/64"}, {"ipreverse", "2001:db8:0:1::1"}, {"reverse", "x."}},
       "ipreverse 2001:db8:0:1::1 is not an address of the block 2001:db8::/64 (ip)"},
      // Left out, it keeps what create chose (create refuses a block of several).
      {{{"ip", "192.0.2.0/24"}, {"reverse", "x."}}, ""},
      {{{"ip", "192.0.2.0/24"}, {"ipreverse", "192.0.2.255"}, {"reverse", "x."}}, ""},
      {{{"ip", "192.0.2.5/24"}, {"ipreverse", "192.0.2.1"}, {"reverse", "x."}}, ""},  // host bits
      {{{"ip", "192.0.2.0/24"}, {"ipreverse", framework::kUnknownJson}, {"reverse", "x."}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.dump());
    EXPECT_TRUE(testing::ValidatedAs(f->Validate(c.config), c.error, "ipreverse"));
  }
}

TEST_F(IpReverseTest, CreateWhoseReadFailsKeepsTheEntry) {
  // The fault hits GET alone: the POST goes through and the entry exists, but reading it back
  // fails.
  AddFault({{"kind", "status"}, {"method", "GET"}, {"path", "/ip/**"}, {"status", 503}});
  auto f = NewFixture();
  auto created = f->Create(Www());
  EXPECT_THAT(created.error(), HasSubstr("Error 503"));
  // The id must be recorded despite the error. Without it the host would not know of the entry,
  // and could neither read nor delete it later.
  EXPECT_EQ(f->state()["id"], "192.0.2.7/32_192.0.2.7");
}

TEST_F(IpReverseTest, Delete) {
  struct Case {
    std::string name;
    Json fault;  // null: none
    std::string error;
  };
  // A 404 on the delete counts as done, because the entry is gone either way; the 500 is passed on
  // as an error.
  const std::vector<Case> cases = {
      {"deleted", nullptr, ""},
      {"already gone", {{"kind", "status"}, {"status", 404}}, ""},
      {"refused", {{"kind", "status"}, {"status", 500}, {"message", "boom"}},
       "Error deleting ZELT IP Reverse: Error 500: \"boom\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto f = WithWww();
    const Json stored = f->state();
    if (!c.fault.is_null()) {
      // The rows give only what differs, so method and path are filled in on a copy; the row
      // itself is const.
      Json fault = c.fault;
      fault["method"] = "DELETE";
      fault["path"] = "/ip/**";
      AddFault(fault);
    }
    auto destroyed = f->Destroy();
    EXPECT_THAT(Calls("/ip"), ElementsAre("DELETE /ip/192.0.2.7%2F32/reverse/192.0.2.7"));
    EXPECT_TRUE(f->Logged("[INFO] Deleting ZELT IP Reverse: www.example.com.->192.0.2.7"));
    if (c.error.empty()) {
      EXPECT_TRUE(destroyed.ok()) << destroyed.error();
      EXPECT_TRUE(f->state().is_null());
    } else {
      EXPECT_EQ(destroyed.error(), c.error);
      // After a failed delete the state must be unchanged, so that the host still knows the entry
      // and can try again.
      EXPECT_EQ(f->state(), stored);
    }
  }
}

}  // namespace
}  // namespace zelt

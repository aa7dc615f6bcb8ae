// zelt_cloud_network_private_subnet against zelt-sim, driven like the host
// drives it.
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud_test_support.h"
#include "framework/testing/scoped_env.h"
#include "zelt/ip_address.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;

// Does not begin with a region prefix, so NewFixture drives it as a resource and not as a data
// source.
constexpr char kType[] = "zelt_cloud_network_private_subnet";

// Gives each test a freshly reset project with one ACTIVE network. The helpers build paths and
// configurations from network_, so a test that resets the cloud again must also assign network_
// again, or they would name a network that was wiped.
class CloudSubnetTest : public testing::CloudSimTest {
 protected:
  // An ACTIVE network "backend" of p1; its id is network_.
  void SetUp() override {
    // The reset comes first, as it would wipe the network. ActiveNetwork clears the journal at its
    // end, so a test starts with no recorded calls.
    ResetCloud();
    network_ = ActiveNetwork();
  }
  // Leaves out dhcp and no_gateway, so a create from it shows their defaults. Each call returns a
  // new object that a test may change freely.
  Json Config() const {
    return {{"project_id", "p1"},   {"network_id", network_},     {"start", "10.0.0.2"},
            {"end", "10.0.0.100"}, {"network", "10.0.0.0/24"}, {"region", "GRA1"}};
  }
  std::string SubnetsPath() const { return "/cloud/project/p1/network/private/" + network_ + "/subnet"; }
  // A subnet made by another client; its id.
  std::string MadeSubnet(const std::string& start) const {
    // Asks for dhcp true, unlike Recorded, which stores false, so a refresh that really read the
    // subnet can be told from one that kept the old state. Tests tell subnets apart by `start`.
    Json made = Api("POST", SubnetsPath(),
                    {{"start", start}, {"end", "10.0.0.100"}, {"network", "10.0.0.0/24"},
                     {"region", "GRA1"}, {"dhcp", true}});
    return made.value("id", "");
  }
  // A fixture recording subnet `id` with `Config()`'s values.
  std::unique_ptr<framework::Fixture> Recorded(const std::string& id) const {
    auto f = NewFixture(kType);
    Json stored = Config();
    // The id, dhcp and no_gateway are what Config() leaves out; a stored state needs them to pass
    // for one that an earlier create left behind.
    stored.update({{"id", id}, {"dhcp", false}, {"no_gateway", false}});
    f->SetState(stored);
    return f;
  }

  // Set by SetUp, and again by the create test after its own resets.
  std::string network_;
};

TEST_F(CloudSubnetTest, AddressesAndRangeAreChecked) {
  struct Case {
    Json change;
    std::string error;  // empty: valid
  };
  const std::vector<Case> cases = {
      {{{"start", "10.0.0.2"}, {"end", "fe80::1"}}, ""},
      {{{"network", "10.0.0.5/24"}}, ""},
      {{{"network", "fd12:34::/64"}}, ""},
      {{{"start", "10.0.0.256"}}, "\"start\" must be a valid IP"},
      {{{"end", ""}}, "\"end\" must be a valid IP"},
      {{{"end", "gw.example.org"}}, "\"end\" must be a valid IP"},
      {{{"network", "10.0.0.0"}},
       "\"network\" is not a valid network value: &net.ParseError{Type:\"CIDR address\", "
       "Text:\"10.0.0.0\"}"},
      {{{"network", "10.0.0.0/33"}},
       "\"network\" is not a valid network value: &net.ParseError{Type:\"CIDR address\", "
       "Text:\"10.0.0.0/33\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change.dump());
    Json config = Config();
    // Replaces just the named keys of a valid configuration, so an error can come from nothing
    // else.
    config.update(c.change);
    auto validated = NewFixture(kType)->Validate(config);
    // Equality and not a substring: a valid case must give no error text, and a wrong one exactly
    // this one message.
    EXPECT_EQ(validated.error(), c.error);
  }
}

// The body carries all eight keys; the create neither waits nor reads, and
// the next refresh fills what the API computed without planning a change.
TEST_F(CloudSubnetTest, CreateSendsAllEightKeys) {
  struct Case {
    std::string name;
    Json change;
    std::string flags;  // "dhcp":...,"noGateway":... as sent
    std::string gateway;
  };
  // The second case sets both flags together, which the checks below build on. Without a gateway
  // the API's answer is expected to leave gateway_ip as empty text.
  const std::vector<Case> cases = {
      {"defaults", Json::object(), R"("dhcp":false,"noGateway":false)", "10.0.0.1"},
      {"DHCP without gateway", {{"dhcp", true}, {"no_gateway", true}},
       R"("dhcp":true,"noGateway":true)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCloud();
    // The reset wiped the network made by SetUp, so a new one is needed. ActiveNetwork also clears
    // the journal, which leaves the create's POST as the one call to find.
    network_ = ActiveNetwork();
    Json config = Config();
    config.update(c.change);
    auto f = NewFixture(kType);
    auto created = f->Create(config);
    ASSERT_TRUE(created.ok()) << created.error();
    // A single element proves that no polling and no read followed the POST. Flags that the
    // configuration leaves out are still sent, as false.
    EXPECT_THAT(Calls(), ElementsAre("POST " + SubnetsPath() + R"( {"serviceName":"p1","networkId":")" +
                                     network_ + R"(",)" + c.flags +
                                     R"(,"start":"10.0.0.2","end":"10.0.0.100","network":"10.0.0.0/24","region":"GRA1"})"));
    const std::string id = created.state["id"];
    EXPECT_FALSE(id.empty());
    // The create does not read the subnet back, so what the API computed stays null until the
    // refresh below.
    EXPECT_TRUE(created.state["cidr"].is_null());
    // Stands for both flags in the log line, because the table sets dhcp and no_gateway to the
    // same value in each case.
    const bool dhcp = c.change.value("dhcp", false);
    EXPECT_TRUE(f->Logged("[DEBUG] Will create public cloud private network subnet: "
                          "PCPNSCreateOpts[projectId: p1, networkId:" + network_ + ", dhcp: " +
                          (dhcp ? "true" : "false") + ", noGateway: " + (dhcp ? "true" : "false") +
                          ", network: 10.0.0.0/24, start: 10.0.0.2, end: 10.0.0.100, region: GRA1]"));
    EXPECT_TRUE(f->Logged("[DEBUG] Created Private Network Subnet PCPNSResponse[Id: " + id));

    auto refreshed = f->Refresh();
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_EQ(refreshed.state["gateway_ip"], c.gateway);
    EXPECT_EQ(refreshed.state["no_gateway"], c.gateway.empty());
    EXPECT_EQ(refreshed.state["cidr"], "10.0.0.0/24");
    EXPECT_EQ(refreshed.state["ip_pools"],
              Json::array({{{"network", "10.0.0.0/24"}, {"region", "GRA1"}, {"dhcp", dhcp},
                            {"start", "10.0.0.2"}, {"end", "10.0.0.100"}}}));
    // A planned state equal to the recorded one is an empty plan, so filling in gateway_ip, cidr
    // and ip_pools must not show up as a change.
    EXPECT_EQ(f->Plan(config).planned, f->state());
  }
}

// The read finds the subnet in its network's list. A subnet missing from it,
// or a network that is gone, drops the subnet; any other failure keeps it.
TEST_F(CloudSubnetTest, ReadFindsTheSubnetInItsNetworksList) {
  MadeSubnet("10.0.0.10");
  // The recorded subnet is the middle one of three, so a read that took the first or the last
  // entry would fail here.
  const std::string second = MadeSubnet("10.0.0.20");
  MadeSubnet("10.0.0.30");
  // Drops the three POSTs, so that the check of the calls below sees the refresh alone.
  ClearJournal();
  auto f = Recorded(second);
  auto refreshed = f->Refresh();
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_EQ(refreshed.state["id"], second);
  EXPECT_EQ(refreshed.state["start"], "10.0.0.20");
  EXPECT_EQ(refreshed.state["dhcp"], true);
  // One GET of the whole list, and no call for the single subnet.
  EXPECT_THAT(Calls(), ElementsAre("GET " + SubnetsPath()));
  EXPECT_TRUE(f->Logged("[DEBUG] Read Public Cloud Private Network [PCPNSResponse[Id: "));

  struct Case {
    std::string name;
    Json fault;
    std::string error;  // empty: no error
    bool dropped;
  };
  // Completes a fault so that it strikes just the GET of this network's list. It takes its
  // argument by value, which leaves the caller's rule alone.
  auto list = [&](Json fault) {
    fault["method"] = "GET";
    fault["path"] = SubnetsPath();
    return fault;
  };
  // An empty list and a 404 for the network both prove that the subnet is gone. A 500, a null or
  // an object prove nothing, so they must give an error and keep the state.
  const std::vector<Case> cases = {
      {"not in the list", list({{"kind", "malformed"}, {"body", "[]"}}), "", true},
      {"network gone", list({{"kind", "status"}, {"status", 404}}), "", true},
      {"server error", list({{"kind", "status"}, {"status", 500}, {"message", "boom"}}),
       "calling " + SubnetsPath() + ":\n\t \"Error 500: \\\"boom\\\"\"", false},
      // No list at all says nothing about the subnet: it is kept.
      {"answer of null", list({{"kind", "malformed"}, {"body", "null"}}),
       "calling " + SubnetsPath() + ":\n\t \"the answer holds no list of subnets\"", false},
      {"answer of {}", list({{"kind", "malformed"}, {"body", "{}"}}),
       "calling " + SubnetsPath() + ":\n\t \"", false},
      // Without a pool the configured values stay as recorded.
      {"no pool", list({{"kind", "malformed"},
                        {"body", R"([{"id":")" + second + R"(","gatewayIp":"10.0.0.1","cidr":"10.0.0.0/24","ipPools":null}])"}}),
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = Recorded(second);
    // Copied before the refresh, to be compared with what the fixture holds afterwards.
    const Json stored = g->state();
    AddFault(c.fault);
    auto result = g->Refresh();
    if (c.error.empty()) {
      EXPECT_EQ(result.error(), "");
    } else {
      // A prefix, because the "{}" case leaves open how the parser words its complaint.
      EXPECT_THAT(result.error(), ::testing::StartsWith(c.error));
    }
    EXPECT_EQ(g->state().is_null(), c.dropped);
    // The warning is tied to the drop both ways: it must appear when the subnet is dropped and
    // must not when it is kept.
    EXPECT_EQ(g->Logged("[WARN] ZELT Subnet " + second + " of network " + network_ +
                        " of project p1 no longer exists: removed from the state"),
              c.dropped);
    if (!c.dropped) {
      // Just values that Recorded stored are compared. The "no pool" answer also carries a
      // gatewayIp and a cidr, which the stored state does not have and a read may add.
      for (const char* key : {"start", "end", "network", "region", "dhcp", "project_id"}) {
        EXPECT_EQ(g->state()[key], stored[key]) << key;
      }
    }
    // The rules set no "times", so they are removed here lest one of them answer the next case's
    // GET.
    auto reply = sim().Control("DELETE", "/_sim/faults");
    ASSERT_EQ(reply.status, 200);
  }
}

// "PROJECT/NETWORK/SUBNET", checked before any call.
TEST_F(CloudSubnetTest, ImportByProjectNetworkAndSubnet) {
  const std::string id = MadeSubnet("10.0.0.2");
  struct Case {
    std::string import_id;
    std::string error;  // empty: imported
  };
  const std::string form = "is not PROJECT/NETWORK/SUBNET formatted: ";
  // The number of parts is checked before their content: "p1//ID" has three parts and fails for
  // its empty middle one, while an empty text counts as one part. The last case is well formed, so
  // its error comes from looking the subnet up and not finding it.
  const std::vector<Case> cases = {
      {"p1/" + network_ + "/" + id, ""},
      {"p1/" + network_ + "/" + id + "/x", form + "it has 4 parts separated by \"/\", not 3"},
      {"p1/" + network_, form + "it has 2 parts"},
      {"p1//" + id, form + "NETWORK is empty"},
      {id, form + "it has 1 parts"},
      {"", form + "it has 1 parts"},
      {"p1/" + network_ + "/subnet-404", "Cannot import non-existent remote object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import_id);
    auto f = NewFixture(kType);
    auto imported = f->Import(c.import_id);
    if (!c.error.empty()) {
      EXPECT_THAT(imported.error(), HasSubstr(c.error));
      // A refused import leaves no state to compare.
      continue;
    }
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(imported.state["project_id"], "p1");
    EXPECT_EQ(imported.state["network_id"], network_);
    EXPECT_EQ(imported.state["id"], id);
    Json config = Config();
    // MadeSubnet turned dhcp on, whereas Config() leaves it at its default of false; without this
    // line the plan would rightly show a change.
    config["dhcp"] = true;
    EXPECT_EQ(f->Plan(config).planned, f->state());
  }
}

TEST_F(CloudSubnetTest, DeleteCountsAMissingSubnetAsDeleted) {
  struct Case {
    std::string name;
    Json fault;  // null: none
    std::string error;  // empty: deleted
  };
  // A 404 to the DELETE means that the goal is already reached, so it counts as success. A 500
  // leaves the subnet's fate open and has to be reported.
  const std::vector<Case> cases = {
      {"deleted", nullptr, ""},
      {"gone already", {{"kind", "status"}, {"status", 404}}, ""},
      {"refused", {{"kind", "status"}, {"status", 500}, {"message", "boom"}},
       ":\n\t \"Error 500: \\\"boom\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lets the count of DELETE calls below cover this case alone.
    ClearJournal();
    const std::string id = MadeSubnet("10.0.0.2");
    const std::string path = SubnetsPath() + "/" + id;
    // The rule can be completed only now, since its path holds the id that the API has just given
    // out.
    if (!c.fault.is_null()) {
      Json fault = c.fault;
      fault.update({{"method", "DELETE"}, {"path", path}});
      AddFault(fault);
    }
    auto f = Recorded(id);
    auto destroyed = f->Destroy();
    // Exactly one DELETE in all three cases: it is sent even when the subnet is already gone, and
    // a 500 is not tried again.
    EXPECT_EQ(BodiesOf("DELETE", path).size(), 1u);
    if (c.error.empty()) {
      EXPECT_TRUE(destroyed.ok()) << destroyed.error();
      EXPECT_TRUE(f->state().is_null());
    } else {
      EXPECT_EQ(destroyed.error(), "calling " + path + c.error);
      // The state must survive a refused delete; otherwise the subnet would live on with nothing
      // tracking it.
      EXPECT_FALSE(f->state().is_null());
    }
    auto reply = sim().Control("DELETE", "/_sim/faults");
    ASSERT_EQ(reply.status, 200);
  }
}

// The API writes the range and the pool's bounds its own way; the text the
// configuration gave stays while it names the same, so the plan stays
// empty, and a real change still shows.
TEST_F(CloudSubnetTest, RecordedSpellingStaysWhileItNamesTheSame) {
  struct Case {
    std::string name;
    std::string network, start, end;
  };
  const std::vector<Case> cases = {
      {"host bits set", "10.0.0.5/24", "10.0.0.2", "10.0.0.100"},
      {"IPv6 spelt long", "FD12:0034:0:0::5/64", "fd12:34::0002", "FD12:34::00FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json config = Config();
    config.update({{"network", c.network}, {"start", c.start}, {"end", c.end}});
    auto f = NewFixture(kType);
    auto created = f->Create(config);
    ASSERT_TRUE(created.ok()) << created.error();
    auto refreshed = f->Refresh();
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_EQ(refreshed.state["network"], c.network);
    EXPECT_EQ(refreshed.state["start"], c.start);
    EXPECT_EQ(refreshed.state["end"], c.end);
    // Shows that the API did answer with another spelling. If it merely echoed the configured
    // text, the three checks above would prove nothing.
    EXPECT_NE(refreshed.state["ip_pools"][0]["network"], c.network);  // the API's spelling
    auto plan = f->Plan(config);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan.planned, f->state());
  }

  // Another range or pool from the API is recorded as it comes.
  const std::string id = MadeSubnet("10.0.0.2");
  auto f = Recorded(id);
  AddFault({{"kind", "malformed"}, {"method", "GET"}, {"path", SubnetsPath()},
            {"body", R"([{"id":")" + id + R"(","gatewayIp":"10.0.0.1","cidr":"10.0.1.0/24","ipPools":[)"
                     R"({"network":"10.0.1.0/24","region":"GRA1","dhcp":false,"start":"10.0.1.2","end":"10.0.1.100"}]}])"}});
  auto refreshed = f->Refresh();
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  // These values name something else than the recorded ones, so keeping the old text would hide a
  // real change from the next plan.
  EXPECT_EQ(refreshed.state["network"], "10.0.1.0/24");
  EXPECT_EQ(refreshed.state["start"], "10.0.1.2");
  EXPECT_EQ(refreshed.state["end"], "10.0.1.100");
}

// Checks the two comparisons directly, without the simulator.
TEST(CloudSubnetRangeTest, SameIpRangeAndAddress) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // Ranges are the same when prefix length and masked address agree. With /0 nothing of the
  // address is left to compare. With /63 the last bit of the fourth group is free, so a 1 there
  // equals 0, but a 2 sets the bit before it, which the prefix covers. An IPv4 range never equals
  // its IPv4-mapped IPv6 form, although /120 leaves the same 8 free bits as /24, and empty text
  // does not match a range.
  const std::vector<Case> ranges = {
      {"10.0.0.5/24", "10.0.0.0/24", true},
      {"10.0.0.5/24", "10.0.1.0/24", false},
      {"10.0.0.0/24", "10.0.0.0/25", false},
      {"10.0.0.255/0", "192.0.2.0/0", true},
      {"fd12:34::5/64", "FD12:0034:0000::/64", true},
      {"fd12:34:0:1::/63", "fd12:34::/63", true},
      {"fd12:34:0:2::/63", "fd12:34::/63", false},
      {"10.0.0.0/24", "::ffff:10.0.0.0/120", false},  // another family
      {"", "10.0.0.0/24", false},
  };
  for (const Case& c : ranges) EXPECT_EQ(SameIpRange(c.a, c.b), c.same) << c.a << " " << c.b;
  // Addresses compare by value, so letter case and leading zeros do not matter; empty text does
  // not equal an address.
  const std::vector<Case> addresses = {
      {"fd12:34::2", "FD12:0034::0002", true},
      {"10.0.0.2", "10.0.0.3", false},
      {"10.0.0.2", "", false},
  };
  for (const Case& c : addresses) EXPECT_EQ(SameIpAddress(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Without ZELT_PROJECT_ID the project is the empty text: planning passes,
// and the API refuses the path with an empty project.
TEST_F(CloudSubnetTest, ProjectFallsBackToTheEmptyText) {
  // std::nullopt stands for a variable that is not set at all, which is another situation than one
  // set to empty text.
  framework::ScopedEnv env("ZELT_PROJECT_ID", std::nullopt);
  Json config = Config();
  config.erase("project_id");
  auto f = NewFixture(kType);
  auto created = f->Create(config);
  // The double slash is where the project would stand. The refusal carries both the path and the
  // parameters, where projectId is empty as well.
  EXPECT_THAT(created.error(),
              HasSubstr("calling /cloud/project//network/private/" + network_ + "/subnet with params "
                        "PCPNSCreateOpts[projectId: , networkId:" + network_));
  // The POST in the journal shows that the refusal came from the API and not from a check made
  // before the call.
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("POST /cloud/project//network/private/")));
}

}  // namespace
}  // namespace zelt

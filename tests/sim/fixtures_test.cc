// Fixtures: the shipped demo fixture, and broken ones that stop start-up.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "sim_harness.h"

namespace zeltsim::testing {
namespace {

// Start-up is tested from both sides: the example fixture is read from the source tree, started
// and queried once for each kind of service with its own demo credentials, and then small broken
// fixtures must each keep the simulator from starting.
TEST(FixturesTest, ShippedDemoFixtureServesEveryFamily) {
  std::ifstream file(std::string(ZELT_SOURCE_DIR) + "/examples/sim/fixtures.json");
  // Parsing is told not to throw, so a missing or invalid file gives a discarded value that the
  // next check reports as an ordinary failure.
  Json fixtures = Json::parse(file, nullptr, false);
  ASSERT_TRUE(fixtures.is_object());
  auto sim = SimProcess::Start(fixtures);
  ASSERT_NE(sim, nullptr);
  Credentials demo{"demo-application-key", "demo-application-secret", "demo-consumer-key"};
  for (const char* path : {"/auth/currentCredential", "/domain/zone/example.com",
                           "/domain/zone/example.com/record", "/ip/192.0.2.0%2F24/reverse",
                           "/ipLoadbalancing/loadbalancer-demo01",
                           "/cloud/project/demo-project/region/GRA1", "/nexal/pn-demo/cloudProject",
                           "/me/paymentMean/bankAccount?state=valid",
                           "/me/paymentMean/creditCard"}) {
    HttpReply reply = sim->Api(demo, "GET", path);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
  }
}

TEST(FixturesTest, BrokenFixturesStopStartUp) {
  // All four are valid JSON and get past the parser; it is their content that is wrong: a number
  // for a key, a text that is no block, an unknown fault kind and a word for a count.
  for (const char* broken : {R"({"accounts": [{"applicationKey": 5}]})",
                             R"({"ipBlocks": [{"block": "not-a-block"}]})",
                             R"({"faults": [{"kind": "unknown", "path": "/x"}]})",
                             R"({"settings": {"polls": "many"}})"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(SimProcess::Start(Json::parse(broken)), nullptr);
  }
}

}  // namespace
}  // namespace zeltsim::testing

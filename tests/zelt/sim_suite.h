// Test support for the Nexal and payment-mean types: one zelt-sim process
// per test suite, reset to a test's own fixtures before each test, and a
// provider value whose client talks to it directly over plain HTTP. What the
// types sent is read back from the simulator's journal.
//
//   class NexalTest : public zelt::testing::SimSuite {};
//   TEST_F(NexalTest, Attaches) {
//     Reset({{"nexal", Json::array({{{"name", "pn-1"}}})}});
//     framework::Fixture f(resourceNexalPublicCloudAttachment(), Meta(), "zelt_nexal_cloudproject");
//     ...
//     EXPECT_THAT(CallsUnder("/nexal"), ElementsAre("GET /nexal/pn-1/cloudProject/p1", ...));
//   }
#ifndef ZELT_TESTS_ZELT_SIM_SUITE_H_
#define ZELT_TESTS_ZELT_SIM_SUITE_H_

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim_harness.h"

namespace zelt::testing {

using Json = nlohmann::json;

class SimSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Back to the test account with these fixtures added (the simulator's
  // fixture form without "accounts", tools/zelt-sim/README.md); faults and
  // the journal are cleared.
  static void Reset(Json fixtures);
  // Adds one fault rule.
  static void AddFault(const Json& rule);

  // The provider value for callbacks and fixtures.
  static std::any Meta();

  // The API calls whose path starts with `prefix` since the last reset, each
  // as "METHOD PATH?QUERY BODY" (query and body left out when empty).
  static std::vector<std::string> CallsUnder(std::string_view prefix);

  // The simulator's whole state (GET /_sim/state).
  static Json SimState();

 private:
  static std::unique_ptr<zeltsim::testing::SimProcess> sim_;
  static std::any meta_;
};

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_SIM_SUITE_H_

// Test support for the provider's types: one zelt-sim process per test
// suite, reset to a test's own fixtures before each test, and a provider
// value whose client talks to it directly over plain HTTP. What the types
// sent is read back from the simulator's journal.
#ifndef ZELT_TESTS_ZELT_SIM_TEST_SUPPORT_H_
#define ZELT_TESTS_ZELT_SIM_TEST_SUPPORT_H_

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

class SimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Back to the test account with these fixtures added (the simulator's
  // fixture form without "accounts", tools/zelt-sim/README.md); faults and
  // the journal are cleared.
  static void Reset(Json fixtures);
  // Adds one fault rule.
  static void AddFault(const Json& rule);
  // Forgets the calls made so far, e.g. those that set a test up.
  static void ClearJournal();

  // The provider value for callbacks and fixtures.
  static std::any Meta();

  // A signed API call of the test account, as a client other than the
  // provider makes it; its JSON answer (null when the status is not 200).
  static Json Api(const std::string& method, const std::string& path, const Json& body = nullptr);

  // The API calls whose path starts with `prefix` since the last reset, each
  // as "METHOD PATH?QUERY BODY" (query and body left out when empty).
  static std::vector<std::string> CallsUnder(std::string_view prefix);
  // The bodies of the calls with this method and path.
  static std::vector<std::string> BodiesOf(const std::string& method, const std::string& path);

  static zeltsim::testing::SimProcess& sim() { return *sim_; }

 private:
  static std::unique_ptr<zeltsim::testing::SimProcess> sim_;
  static std::any meta_;
};

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_SIM_TEST_SUPPORT_H_

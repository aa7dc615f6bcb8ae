// Test support for the DNS types: one zelt-sim process per test suite, reset
// to a test's own zones before each test, and a provider value whose client
// talks to it directly over plain HTTP. What the types sent is read back from
// the simulator's journal.
#ifndef ZELT_TESTS_ZELT_DNS_TEST_SUPPORT_H_
#define ZELT_TESTS_ZELT_DNS_TEST_SUPPORT_H_

#include <any>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim_harness.h"

namespace zelt::testing {

using Json = nlohmann::json;

class DnsSimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Back to the test account with exactly these zones (the simulator's
  // fixture form: [{"name": "example.org", "records": [...]}, ...]); faults
  // and the journal are cleared.
  static void ResetZones(const Json& zones);
  // Adds one fault rule (tools/zelt-sim/README.md).
  static void AddFault(const Json& rule);

  // The provider value for callbacks and fixtures.
  static std::any Meta();

  // The API calls under /domain since the last reset, each as
  // "METHOD PATH BODY" (BODY left out when none was sent).
  static std::vector<std::string> Calls();
  // The bodies of the calls with this method and path.
  static std::vector<std::string> BodiesOf(const std::string& method, const std::string& path);

  // A zone of the fixture form with these records.
  static Json Zone(const std::string& name, Json records = Json::array());

  static zeltsim::testing::SimProcess& sim() { return *sim_; }

 private:
  static std::unique_ptr<zeltsim::testing::SimProcess> sim_;
  static std::any meta_;
};

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_DNS_TEST_SUPPORT_H_

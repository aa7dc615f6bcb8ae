// Test support for the DNS types: the simulator of sim_test_support.h with
// zones as the fixtures and the /domain calls as the journal.
#ifndef ZELT_TESTS_ZELT_DNS_TEST_SUPPORT_H_
#define ZELT_TESTS_ZELT_DNS_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "sim_test_support.h"

namespace zelt::testing {

class DnsSimTest : public SimTest {
 protected:
  // Back to the test account with exactly these zones (the simulator's
  // fixture form: [{"name": "example.org", "records": [...]}, ...]); faults
  // and the journal are cleared.
  static void ResetZones(const Json& zones) { Reset(Json{{"zones", zones}}); }

  // The API calls under /domain since the last reset, each as
  // "METHOD PATH BODY" (BODY left out when none was sent).
  static std::vector<std::string> Calls() { return SimTest::Calls("/domain"); }

  // A zone of the fixture form with these records.
  static Json Zone(const std::string& name, Json records = Json::array());
};

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_DNS_TEST_SUPPORT_H_

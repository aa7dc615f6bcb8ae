/*
 * Builds a fixture zone as JSON from a name and its records.
 */
#include "dns_test_support.h"

#include <utility>

namespace zelt::testing {

Json DnsSimTest::Zone(const std::string& name, Json records) {
  return Json{{"name", name}, {"records", std::move(records)}};
}

}  // namespace zelt::testing

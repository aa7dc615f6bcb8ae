/*
 * Builds zone fixtures and picks the bodies of matching calls out of the simulator's journal, in
 * journal order; an entry that lacks a field reads as empty text.
 */
#include "dns_test_support.h"

#include <utility>

namespace zelt::testing {

std::vector<std::string> DnsSimTest::BodiesOf(const std::string& method, const std::string& path) {
  std::vector<std::string> bodies;
  for (const Json& entry : sim().Control("GET", "/_sim/journal").json()) {
    if (entry.value("method", "") == method && entry.value("path", "") == path) {
      bodies.push_back(entry.value("body", ""));
    }
  }
  return bodies;
}

Json DnsSimTest::Zone(const std::string& name, Json records) {
  return Json{{"name", name}, {"records", std::move(records)}};
}

}  // namespace zelt::testing

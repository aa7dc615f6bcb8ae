/*
 * Pins down the two printed forms of a DNS record, which also appear in the provider's log lines.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/json.h"
#include "zelt/dns/records.h"

namespace zelt {
namespace {

TEST(DnsRecordsTest, TextFormAndLiteral) {
  DomainZoneRecord record{0, "example.org", "192.0.2.1", 60, "A", "www"};
  // The text form leaves out the ttl, 60 here, while the literal below includes it.
  EXPECT_EQ(apiclient::record::Text(record),
            "record[id: 0, zone: example.org, subdomain: www, type: A, target: 192.0.2.1]");
  EXPECT_EQ(apiclient::record::Literal(record),
            R"(zelt.ZeltDomainZoneRecord{Id:0, Zone:"example.org", Target:"192.0.2.1", Ttl:60, )"
            R"(FieldType:"A", SubDomain:"www"})");
}

}  // namespace
}  // namespace zelt

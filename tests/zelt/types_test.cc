/*
 * Tests the provider's time parser and the records that carry API data. JSON answers are decoded
 * and checked field by field, including dates that are null, out of range or malformed. Other
 * tests pin the exact forms a record is turned into: the JSON sent, the short text and the literal
 * with field names. A separate check runs over a hand-kept list of record types and collects the
 * messages of those whose text form is refused.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/json.h"
#include "zelt/cloud/records.h"
#include "zelt/iploadbalancing/records.h"
#include "zelt/nexal/records.h"
#include "zelt/account/records.h"
#include "zelt/time_text.h"
#include "zelt/current_credential.h"
#include "zelt/dns/records.h"
#include "zelt/ip/records.h"

namespace zelt {
namespace {

using namespace std::chrono;

TEST(ParseRfc3339Test, AcceptAndRefuse) {
  // Noon UTC, which three rows write in different ways: 12:00Z, 14:00+02:00 (two hours taken off)
  // and 09:30-02:30 (two and a half hours added).
  const TimePoint noon = TimePoint(sys_days(2024y / May / 1)) + 12h;
  // A row without a value must be refused. 2023-02-29 fails because 2023 is no leap year, while
  // the same day in 2024 parses. The two range ends parse exactly, and one nanosecond beyond them
  // is refused, not rounded or clamped.
  const std::vector<std::pair<std::string, std::optional<TimePoint>>> cases = {
      {"2024-05-01T12:00:00Z", noon},
      {"2024-05-01T14:00:00+02:00", noon},
      {"2024-05-01T09:30:00-02:30", noon},
      {"2024-05-01T12:00:00.25Z", noon + 250ms},
      {"2024-05-01T12:00:00.123456789Z", noon + 123456789ns},
      {"2024-02-29T00:00:00Z", TimePoint(sys_days(2024y / February / 29))},
      {"2023-02-29T00:00:00Z", std::nullopt},
      // The ends of what 64-bit nanoseconds hold, and past them.
      {"2262-04-11T23:47:16.854775807Z", TimePoint::max()},
      {"1677-09-21T00:12:43.145224192Z", TimePoint::min()},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"0000-01-01T00:00:00+23:59", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01 12:00:00Z", std::nullopt},
      {"2024-05-01T12:00:00", std::nullopt},
      {"2024-05-01T12:00:00.Z", std::nullopt},
      {"2024-05-01T12:00:00Zjunk", std::nullopt},
      {"2024-05-01T12:00:00+0200", std::nullopt},
      {"2024-5-01T12:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // The text is streamed so that a failure names its row.
    EXPECT_EQ(ParseRfc3339(text), expected) << text;
  }
}

TEST(ZeltAuthCurrentCredentialTest, Decodes) {
  AuthCurrentCredential credential;
  // Covers a full answer in one go: an id of 2^32 + 1 that needs a 64-bit field, a nested list of
  // rules, a null date and a key the record does not have.
  base::Status s = apiclient::json::Unmarshal(
      R"({"zeltSupport":true,"status":"validated","applicationId":4294967297,
          "credentialId":7,"rules":[{"method":"GET","path":"/*"}],
          "expiration":"2025-05-01T12:00:00Z","lastUse":null,
          "creation":"2024-05-01T12:00:00Z","unknown":1})",
      &credential);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(credential.ZeltSupport);
  EXPECT_EQ(credential.Status, "validated");
  EXPECT_EQ(credential.ApplicationId, 4294967297);
  EXPECT_EQ(credential.CredentialId, 7);
  ASSERT_EQ(credential.Rules.size(), 1u);
  EXPECT_EQ(credential.Rules[0].Path, "/*");
  EXPECT_EQ(credential.Creation.value, TimePoint(sys_days(2024y / May / 1)) + 12h);
  // The null "lastUse" decodes without an error and leaves the epoch as its value.
  EXPECT_EQ(credential.LastUse.value, TimePoint{});

  // A credential that never expires: the date is past 2262, kept as text.
  AuthCurrentCredential unlimited;
  ASSERT_TRUE(apiclient::json::Unmarshal(R"({"expiration":"9999-12-31T23:59:59Z",
                                             "creation":"1000-01-01T00:00:00Z"})",
                                         &unlimited).ok());
  // Decoding differs here from ParseRfc3339, which gives no value for the same text: the record
  // takes the nearest end of the range and still succeeds.
  EXPECT_EQ(unlimited.Expiration.value, TimePoint::max());
  EXPECT_EQ(unlimited.Expiration.text, "9999-12-31T23:59:59Z");
  EXPECT_EQ(unlimited.Creation.value, TimePoint::min());

  // An answer that does not fit the record fails the check.
  for (const char* bad : {R"({"creation":"yesterday"})", R"({"expiration":5})",
                          R"({"credentialId":"7"})", R"({"rules":{}})", R"([])"}) {
    // A new record for each answer, so nothing decoded from one case carries over to the next. The
    // cases are a malformed date, a number for a date, a string for a number, an object for a
    // list, and a list for the whole record.
    AuthCurrentCredential out;
    const base::Status s = apiclient::json::Unmarshal(bad, &out);
    EXPECT_FALSE(s.ok()) << bad;
    EXPECT_EQ(s.message().find("yesterday"), std::string::npos) << s.message();  // never quoted
  }
}

// Only the id and the status of a task matter: a date the API writes oddly
// must not fail the wait of an attach that worked.
TEST(NexalAttachTaskResponseTest, DecodesDatesLeniently) {
  NexalTask task;
  base::Status s = apiclient::json::Unmarshal(
      R"({"id":1002,"function":"addCloudProject","status":"doing","orderId":null,
          "lastUpdate":"2024-05-02 10:15","TodoDate":"2024-05-01T12:00:00Z"})",
      &task);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(task.Id, 1002);
  EXPECT_EQ(task.Status, "doing");
  // "2024-05-02 10:15" has a space for the T, no seconds and no offset, so it is not RFC 3339. The
  // field stays at the epoch while the decode succeeds; the well-formed date next to it is still
  // read.
  EXPECT_EQ(task.LastUpdate.time.value, TimePoint{});
  EXPECT_EQ(task.TodoDate.time.value, TimePoint(sys_days(2024y / May / 1)) + 12h);
  // The literal prints fields the answer lacked as empty strings and the null order id as 0. The
  // unreadable date shows as 1970, so the literal does not tell it from a real epoch. The printed
  // type name is not the C++ one.
  EXPECT_EQ(apiclient::record::Literal(task),
            R"(zelt.NexalAttachTaskResponse{Id:1002, Function:"addCloudProject", TargetDomain:"", )"
            R"(Status:"doing", ServiceName:"", OrderId:0, LastUpdate:1970-01-01T00:00:00Z, )"
            R"(TodoDate:2024-05-01T12:00:00Z})");
  EXPECT_EQ(apiclient::record::ToJson(NexalCloudProjectAttachBody{"p1"}).dump(), R"({"project":"p1"})");
}

// Every record the provider declares; a new record joins this list so that
// its text form is checked to name only fields that may be shown.
template <class... Records>
std::vector<std::string> BadTextForms() {
  std::vector<std::string> bad;
  // Expands to one status per type, all held in a list that lives until the loop ends. The pack
  // must name at least one type, since an empty braced list has no type to deduce.
  for (const base::Status& s : {apiclient::record::CheckTextForm<Records>()...}) {
    if (!s.ok()) bad.push_back(s.message());
  }
  return bad;
}

TEST(RecordsTest, TextFormsNameOnlyFieldsThatMayBeShown) {
  // The extra parentheses keep the commas between the template arguments from being taken as macro
  // argument separators.
  EXPECT_EQ((BadTextForms<AuthCurrentCredential, DomainZoneRecord, DomainZoneRedirection,
                          DomainZone, IpReverseEntry, IpLoadbalancing, IpLoadbalancingOrderableZone,
                          IpLoadbalancingTcpFarm, IpLoadbalancingTcpFarmProbe,
                          IpLoadbalancingTcpFarmServer, IpLoadbalancingTcpFrontend,
                          IpLoadbalancingHttpRouteAction, IpLoadbalancingHttpRoute,
                          IpLoadbalancingHttpRouteRule, IpLoadbalancingPendingChange,
                          IpLoadbalancingTask,
                          CloudNetworkPrivateCreateBody, CloudNetworkPrivateUpdateBody,
                          CloudNetworkPrivateRegion, CloudNetworkPrivate,
                          CloudNetworkPrivateSubnetCreateBody, CloudNetworkPrivateSubnetPool,
                          CloudNetworkPrivateSubnet, CloudUserCreateBody,
                          CloudUser, CloudUserOpenstackRc,
                          CloudRegionService, CloudRegion,
                          NexalCloudProjectAttachBody, NexalTask, NexalCloudProject, BankAccount,
                          CreditCard>()),
            std::vector<std::string>{});
  // Initialised by position, so the values must follow the order the literal below shows: Id,
  // Zone, Target, Ttl, FieldType, SubDomain. The short text uses its own order and leaves out the
  // Ttl of 60, while the literal prints all six.
  DomainZoneRecord record{0, "example.org", "192.0.2.1", 60, "A", "www"};
  EXPECT_EQ(apiclient::record::Text(record),
            "record[id: 0, zone: example.org, subdomain: www, type: A, target: 192.0.2.1]");
  EXPECT_EQ(apiclient::record::Literal(record),
            R"(zelt.ZeltDomainZoneRecord{Id:0, Zone:"example.org", Target:"192.0.2.1", Ttl:60, )"
            R"(FieldType:"A", SubDomain:"www"})");
}

// Lists in text forms are "[a b]", records in them in their own text form.
TEST(RecordsTest, CloudTextFormsAndTheRegionList) {
  CloudNetworkPrivate network{"pn-1_0", "BUILDING", 0, "backend", "private",
                                            {{"ACTIVE", "r1"}, {"BUILDING", "r2"}}};
  // Each region's pair is status first, then name. The regions are joined by a single space with
  // no comma, and a Vlanid of 0 is printed, not left out.
  EXPECT_EQ(apiclient::record::Text(network),
            "Id: pn-1_0, Status: BUILDING, Name: backend, Vlanid: 0, Type: private, Regions: "
            "[Status:ACTIVE, Region: r1 Status:BUILDING, Region: r2]");
  EXPECT_EQ(apiclient::record::Text(CloudNetworkPrivateUpdateBody{"backend"}), "{backend}");
  CloudUser user{815, "user-a", "ok", "ci", "s3cret", "2024-05-01T12:00:00Z"};
  // The fifth value, "s3cret", must appear in neither form. The short text is compared whole,
  // which rules it out there; the literal is only searched for it.
  EXPECT_EQ(apiclient::record::Text(user),
            "UserResponse[Id: 815, Username: user-a, Status: ok, Description: ci, CreationDate: "
            "2024-05-01T12:00:00Z]");
  EXPECT_EQ(apiclient::record::Literal(user).find("s3cret"), std::string::npos);

  // An empty region list is sent as null and shown as [].
  CloudNetworkPrivateCreateBody opts{"p1", 0, "backend", {}};
  // The JSON keys are not the literal's field names: what the literal calls ProjectId is sent as
  // "serviceName". A vlanId of 0 is sent too, not dropped as if unset.
  EXPECT_EQ(apiclient::json::Marshal(opts),
            R"({"serviceName":"p1","vlanId":0,"name":"backend","regions":null})");
  EXPECT_EQ(apiclient::record::Text(opts), "projectId: p1, vlanId:0, name: backend, regions: []");
  // The literal marks the empty list as nil, in Go syntax, where the short text shows plain
  // brackets.
  EXPECT_EQ(apiclient::record::Literal(opts),
            R"(zelt.PublicCloudPrivateNetworkCreateOpts{ProjectId:"p1", VlanId:0, Name:"backend", )"
            R"(Regions:[]string(nil)})");
  // Filling the same record turns the null into a JSON array; the short text then joins the names
  // with a space.
  opts.Regions.items = {"r1", "r2"};
  EXPECT_EQ(apiclient::json::Marshal(opts),
            R"({"serviceName":"p1","vlanId":0,"name":"backend","regions":["r1","r2"]})");
  EXPECT_EQ(apiclient::record::Text(opts), "projectId: p1, vlanId:0, name: backend, regions: [r1 r2]");
}

}  // namespace
}  // namespace zelt

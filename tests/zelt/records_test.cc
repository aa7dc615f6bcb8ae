/*
 * Checks two things about the provider's records: how JSON answers decode into the
 * current-credential record, and whether the records' text forms pass the field check. The
 * decoding test goes from a full answer to dates outside the time range and then to answers of the
 * wrong shape. The text form test visits a type list at compile time and gathers the failure
 * messages, so one run reports all the records that fail.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/json.h"
#include "zelt/records.h"
#include "zelt/time_text.h"

namespace zelt {
namespace {

using namespace std::chrono;

TEST(AuthCurrentCredentialTest, Decodes) {
  AuthCurrentCredential credential;
  // The application id is 2^32 + 1, so a field cut to 32 bits would read 1 and fail below. The key
  // "unknown" must be passed over without an error.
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
  // A JSON null leaves the time at its default, the epoch, and is not an error.
  EXPECT_EQ(credential.LastUse.value, TimePoint{});

  // A credential that never expires: the date is past 2262, kept as text.
  AuthCurrentCredential unlimited;
  ASSERT_TRUE(apiclient::json::Unmarshal(R"({"expiration":"9999-12-31T23:59:59Z",
                                             "creation":"1000-01-01T00:00:00Z"})",
                                         &unlimited).ok());
  // A date outside the range is clamped to the nearer end: year 9999 becomes max() and year 1000
  // becomes min().
  EXPECT_EQ(unlimited.Expiration.value, TimePoint::max());
  EXPECT_EQ(unlimited.Expiration.text, "9999-12-31T23:59:59Z");
  EXPECT_EQ(unlimited.Creation.value, TimePoint::min());

  // An answer that does not fit the record fails the check.
  for (const char* bad : {R"({"creation":"yesterday"})", R"({"expiration":5})",
                          R"({"credentialId":"7"})", R"({"rules":{}})", R"([])"}) {
    AuthCurrentCredential out;
    const base::Status s = apiclient::json::Unmarshal(bad, &out);
    EXPECT_FALSE(s.ok()) << bad;
    EXPECT_EQ(s.message().find("yesterday"), std::string::npos) << s.message();  // never quoted
  }
}

// Every record of the provider's list: a text form names only fields that
// may be shown.
TEST(RecordsTest, TextFormsNameOnlyFieldsThatMayBeShown) {
  std::vector<std::string> bad;
  // The tag pointer serves only to carry the type into the lambda; it is never dereferenced.
  apiclient::ForEachListed<ProviderRecords>([&bad](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // The lambda is generic, so for a listed type that is not a record this branch is discarded
    // and CheckTextForm is not instantiated.
    if constexpr (apiclient::json::detail::kIsRecord<T>) {
      if (base::Status s = apiclient::record::CheckTextForm<T>(); !s.ok()) bad.push_back(s.message());
    }
  });
  // Comparing with an empty list, not a count, makes a failure print the messages.
  EXPECT_EQ(bad, std::vector<std::string>{});
}

}  // namespace
}  // namespace zelt

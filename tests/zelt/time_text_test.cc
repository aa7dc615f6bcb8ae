/*
 * Checks the RFC 3339 parser against a table of texts, each paired with the instant it stands for
 * or with no value when it must be refused. The rows cover offsets, fractions, calendar rules, the
 * ends of the time range and malformed shapes.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/json.h"
#include "zelt/time_text.h"

namespace zelt {
namespace {

using namespace std::chrono;

TEST(ParseRfc3339Test, AcceptAndRefuse) {
  // The offset rows name this same instant: 14:00 at +02:00 and 09:30 at -02:30 are both 12:00
  // UTC.
  const TimePoint noon = TimePoint(sys_days(2024y / May / 1)) + 12h;
  // One nanosecond past either end must give no value; the parser does not clamp.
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
    // Comparing optionals tells a refusal from a parsed epoch, and the streamed text names the
    // failing row.
    EXPECT_EQ(ParseRfc3339(text), expected) << text;
  }
}

}  // namespace
}  // namespace zelt

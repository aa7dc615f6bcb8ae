// Points in time as the API writes them: RFC 3339 texts such as
// "2024-05-01T12:30:00Z" or "2024-05-01T14:30:00.5+02:00".
#ifndef ZELT_ZELT_TIME_TEXT_H_
#define ZELT_ZELT_TIME_TEXT_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/status.h"

namespace zelt {

// Nanoseconds since 1970 in 64 bits: from 1677-09-21 to 2262-04-11.
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// Date, "T", time with optional fraction, then "Z" or a "+hh:mm"/"-hh:mm"
// offset. None for anything else, impossible dates included, and for a
// point a TimePoint cannot hold.
std::optional<TimePoint> ParseRfc3339(std::string_view text);

// A record field holding an RFC 3339 point in time. The zero value (the
// epoch) stands for "not given"; JSON null leaves it unchanged. A point past
// what a TimePoint holds is no error: a credential that never expires may
// say "9999-12-31T23:59:59Z". Its value is then the nearest bound (so it
// still compares as later or earlier than any other), and `text` keeps it
// exactly as the API wrote it.
struct Time {
  TimePoint value{};
  std::string text;
};
base::Status FromJson(const nlohmann::json& in, Time* out);
// "2024-05-01T12:30:00.5Z": the point in UTC, the fraction only when there
// is one. Both are how records show a time in log lines and messages.
std::string LiteralOf(const Time& time);
std::string TextOf(const Time& time);

// A point in time the provider only passes along, such as a task's dates:
// a text that is not RFC 3339 (or no text at all) leaves it unset instead
// of failing the whole answer, whose other fields are what matters.
struct LenientTime {
  Time time;
};
base::Status FromJson(const nlohmann::json& in, LenientTime* out);
std::string LiteralOf(const LenientTime& time);
std::string TextOf(const LenientTime& time);

}  // namespace zelt

#endif  // ZELT_ZELT_TIME_TEXT_H_

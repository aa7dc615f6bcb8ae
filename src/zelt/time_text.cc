/*
 * Turns RFC 3339 texts into 64-bit nanosecond points and back. ParseWide checks the text and
 * yields whole seconds plus nanoseconds, and Narrow then fits that into a TimePoint or gives none.
 * The two steps are separate because their callers treat a point out of range differently:
 * ParseRfc3339 passes the none on, while the JSON reader for Time stores the nearest bound. TextOf
 * goes the other way from the value alone, without looking at the kept text, and the LenientTime
 * overloads wrap those for Time.
 */
#include "zelt/time_text.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zelt {
namespace {

// Exactly `digits` decimal digits at `pos`.
std::optional<int> Digits(std::string_view s, size_t& pos, int digits) {
  // The length is checked before any character is read, and pos moves only once all digits have
  // passed, so a failed call leaves pos where it was.
  if (pos + digits > s.size()) return std::nullopt;
  int value = 0;
  for (int i = 0; i < digits; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += digits;
  return value;
}

// Steps over c if it comes next; at the end of the text or on another character it returns false
// and leaves pos alone.
bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// A point as written: whole seconds since 1970, which hold any four-digit
// year in 64 bits, and the nanoseconds within the second.
struct WidePoint {
  int64_t seconds = 0;
  int64_t nanos = 0;
};

std::optional<WidePoint> ParseWide(std::string_view s) {
  using namespace std::chrono;
  size_t pos = 0;
  auto year = Digits(s, pos, 4);
  if (!year || !Expect(s, pos, '-')) return std::nullopt;
  auto month = Digits(s, pos, 2);
  if (!month || !Expect(s, pos, '-')) return std::nullopt;
  auto day = Digits(s, pos, 2);
  if (!day || !Expect(s, pos, 'T')) return std::nullopt;
  auto hour = Digits(s, pos, 2);
  if (!hour || *hour > 23 || !Expect(s, pos, ':')) return std::nullopt;
  auto minute = Digits(s, pos, 2);
  if (!minute || *minute > 59 || !Expect(s, pos, ':')) return std::nullopt;
  auto second = Digits(s, pos, 2);
  if (!second || *second > 59) return std::nullopt;

  int64_t fraction = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    // Nanoseconds that one unit of the first fraction digit is worth: ".5" gives 5 * 100000000.
    // After nine digits this reaches 0, so further digits are accepted but add nothing.
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      fraction += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A dot must be followed by at least one digit.
    if (pos == start) return std::nullopt;
  }

  int64_t offset_minutes = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    auto off_hour = Digits(s, pos, 2);
    if (!off_hour || *off_hour > 23 || !Expect(s, pos, ':')) return std::nullopt;
    auto off_minute = Digits(s, pos, 2);
    if (!off_minute || *off_minute > 59) return std::nullopt;
    // "+02:00" gives 120, which is subtracted below: 14:30 at that offset is 12:30 UTC.
    offset_minutes = sign * (*off_hour * 60 + *off_minute);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                            std::chrono::day(*day)};
  // Digits lets month 13 or 30 February through; they are caught here, before the day count is
  // taken.
  if (!date.ok()) return std::nullopt;
  const int64_t days = sys_days(date).time_since_epoch().count();
  return WidePoint{days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_minutes * 60,
                   fraction};
}

// The point as a TimePoint, or none when it lies outside what one holds.
std::optional<TimePoint> Narrow(WidePoint point) {
  // Before 1970 the fraction is taken from the next second up, so that the
  // earliest point (-9223372037 s plus a fraction) does not overflow midway.
  if (point.seconds < 0 && point.nanos > 0) {
    // Half a second before 1970 arrives as -1 s and 500000000 ns and becomes 0 s and -500000000
    // ns, the same point.
    point.seconds += 1;
    point.nanos -= 1000000000;
  }
  int64_t nanos = 0;
  if (__builtin_mul_overflow(point.seconds, int64_t{1000000000}, &nanos) ||
      __builtin_add_overflow(nanos, point.nanos, &nanos)) {
    return std::nullopt;
  }
  return TimePoint(std::chrono::nanoseconds(nanos));
}

}  // namespace

std::optional<TimePoint> ParseRfc3339(std::string_view s) {
  std::optional<WidePoint> point = ParseWide(s);
  if (!point) return std::nullopt;
  return Narrow(*point);
}

base::Status FromJson(const nlohmann::json& in, Time* out) {
  if (in.is_null()) return {};
  // Names the kind only: decode errors never repeat the answer's text.
  const std::string refused = "json: cannot unmarshal " + std::string(in.type_name()) +
                              " into a time; want an RFC 3339 text";
  if (!in.is_string()) return base::Status::Error(refused);
  const std::string& text = in.get_ref<const std::string&>();
  std::optional<WidePoint> parsed = ParseWide(text);
  if (!parsed) return base::Status::Error(refused);
  // When Narrow gives none, the sign of the seconds picks the bound: year 9999 becomes max(), year
  // 1600 becomes min().
  out->value = Narrow(*parsed).value_or(parsed->seconds < 0 ? TimePoint::min() : TimePoint::max());
  out->text = text;
  return {};
}

std::string TextOf(const Time& time) {
  using namespace std::chrono;
  // Rounding down rather than toward zero keeps the time of day non-negative before 1970: one
  // second before the epoch is 1969-12-31 at 23:59:59.
  const sys_days day = floor<days>(time.value);
  const year_month_day date(day);
  const hh_mm_ss<nanoseconds> clock(time.value - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  std::string out = text;
  if (const int64_t fraction = clock.subseconds().count(); fraction != 0) {
    std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(fraction));
    // Half a second prints as ".500000000" and is cut to ".5". The fraction is not zero here, so
    // the loop stops at a digit before it reaches the dot.
    std::string digits = text;
    while (digits.back() == '0') digits.pop_back();
    out += digits;
  }
  return out + "Z";
}

std::string LiteralOf(const Time& time) { return TextOf(time); }

base::Status FromJson(const nlohmann::json& in, LenientTime* out) {
  Time parsed;
  // Decoding into a local first means a refused text leaves out->time as it was. Null counts as
  // success, so it stores a zero Time.
  if (FromJson(in, &parsed).ok()) out->time = parsed;
  return {};
}

std::string LiteralOf(const LenientTime& time) { return LiteralOf(time.time); }
std::string TextOf(const LenientTime& time) { return TextOf(time.time); }

}  // namespace zelt

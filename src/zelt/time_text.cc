#include "zelt/time_text.h"

#include <cstdio>
#include <string>

#include "base/text.h"

namespace zelt {
namespace {

// Exactly `digits` decimal digits at `pos`.
std::optional<int> Digits(std::string_view s, size_t& pos, int digits) {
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

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<TimePoint> ParseRfc3339(std::string_view s) {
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

  nanoseconds fraction{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      fraction += nanoseconds((s[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }

  minutes offset{0};
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    auto off_hour = Digits(s, pos, 2);
    if (!off_hour || *off_hour > 23 || !Expect(s, pos, ':')) return std::nullopt;
    auto off_minute = Digits(s, pos, 2);
    if (!off_minute || *off_minute > 59) return std::nullopt;
    offset = minutes(sign * (*off_hour * 60 + *off_minute));
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                            std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  return TimePoint(sys_days(date)) + hours(*hour) + minutes(*minute) + seconds(*second) +
         fraction - offset;
}

base::Status FromJson(const nlohmann::json& in, Time* out) {
  if (in.is_null()) return {};
  if (!in.is_string()) {
    return base::Status::Error("json: cannot unmarshal " + std::string(in.type_name()) +
                               " into a time; want an RFC 3339 text");
  }
  const std::string& text = in.get_ref<const std::string&>();
  std::optional<TimePoint> parsed = ParseRfc3339(text);
  if (!parsed) {
    return base::Status::Error(base::Format("parsing time %q: not an RFC 3339 time", {text}));
  }
  out->value = *parsed;
  return {};
}

std::string TextOf(const Time& time) {
  using namespace std::chrono;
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
    std::string digits = text;
    while (digits.back() == '0') digits.pop_back();
    out += digits;
  }
  return out + "Z";
}

std::string LiteralOf(const Time& time) { return TextOf(time); }

base::Status FromJson(const nlohmann::json& in, LenientTime* out) {
  Time parsed;
  if (FromJson(in, &parsed).ok()) out->time = parsed;
  return {};
}

std::string LiteralOf(const LenientTime& time) { return LiteralOf(time.time); }
std::string TextOf(const LenientTime& time) { return TextOf(time.time); }

}  // namespace zelt

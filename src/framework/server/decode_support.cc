/*
 * Builds decoding errors that carry a path and a fault kind, and converts decimal text and doubles
 * to 64-bit integers exactly or not at all. The path and fault travel as a payload inside
 * base::Status, read back through the two accessors. Both converters leave the path empty, as they
 * see just the number.
 */
#include "framework/server/decode_support.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace framework {

namespace {

struct Failure {
  AttributePath path;
  DecodeFault fault;
};

base::Status DoesNotFit(std::string message) {
  return DecodeError({}, std::move(message), DecodeFault::kValueDoesNotFit);
}

}  // namespace

base::Status DecodeError(const AttributePath& path, std::string message, DecodeFault fault) {
  return base::Status::WithPayload(std::move(message), Failure{path, fault});
}

AttributePath DecodeErrorPath(const base::Status& status) {
  // A status without this payload reads as an empty path here and as kMalformed in
  // DecodeErrorFault.
  const auto* failure = status.payload<Failure>();
  return failure ? failure->path : AttributePath{};
}

DecodeFault DecodeErrorFault(const base::Status& status) {
  const auto* failure = status.payload<Failure>();
  return failure ? failure->fault : DecodeFault::kMalformed;
}

// Works on digits, not on a double, so no precision is lost. "1.5e3" gives digits "15" and
// exponent -1 + 3 = 2, then "1500".
base::Result<int64_t> IntegerFromDecimal(std::string_view text) {
  const std::string original(text);
  // Not quoted: any text may arrive here. Once it is a number it may be shown.
  auto invalid = [] { return DecodeError({}, "a number is required"); };
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string digits;
  int64_t exponent = 0;
  size_t i = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      digits += text[i++];
      --exponent;
    }
  }
  if (digits.empty()) return invalid();
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) exponent_negative = text[i++] == '-';
    if (i == text.size()) return invalid();
    int64_t written = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Stops growing at six digits, so a very long exponent cannot overflow; the remaining digits
      // are still consumed.
      if (written < 100000) written = written * 10 + (text[i] - '0');
      ++i;
    }
    exponent += exponent_negative ? -written : written;
  }
  if (i != text.size()) return invalid();

  // All zeros leave nothing, so "0e99" is 0. Otherwise the first digit is now nonzero, which stops
  // the loop below before digits runs empty.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) return int64_t{0};
  // Move the decimal point: trailing zeros may absorb a negative exponent.
  while (exponent < 0 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0) return DoesNotFit(original + " is not a whole number");
  // No 64-bit integer has more than 19 digits. Checked before the append, so "1e999999" never
  // builds a long run of zeros.
  if (static_cast<int64_t>(digits.size()) + exponent > 19) {
    return DoesNotFit(original + " is out of the range of a 64-bit integer");
  }
  digits.append(static_cast<size_t>(exponent), '0');
  // Accumulate as negative so that the most negative value fits.
  int64_t value = 0;
  for (char c : digits) {
    const int d = c - '0';
    // Division truncates towards zero, so this holds exactly when value * 10 - d would fall below
    // the minimum. At -922337203685477580, a digit 8 passes and a 9 is refused.
    if (value < (std::numeric_limits<int64_t>::min() + d) / 10) {
      return DoesNotFit(original + " is out of the range of a 64-bit integer");
    }
    value = value * 10 - d;
  }
  if (!negative) {
    // The minimum has no positive counterpart: "9223372036854775808" fits only with a minus sign.
    if (value == std::numeric_limits<int64_t>::min()) {
      return DoesNotFit(original + " is out of the range of a 64-bit integer");
    }
    value = -value;
  }
  return value;
}

base::Result<int64_t> IntegerFromDouble(double number) {
  if (!std::isfinite(number)) return DecodeError({}, "a number must be finite");
  if (std::trunc(number) != number) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", number);
    return DoesNotFit(std::string(text) + " is not a whole number");
  }
  // 2^63 is exactly representable; every whole double below it fits.
  if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
    return DoesNotFit("the number is out of the range of a 64-bit integer");
  }
  // Converting an out-of-range double is undefined, so the cast must follow the checks above.
  return static_cast<int64_t>(number);
}

}  // namespace framework

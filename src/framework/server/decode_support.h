// Shared by the value decoders: where in a value the decoder is (so a bad
// element is reported at its attribute), and the forms a number takes on
// the wire. Our values hold numbers as 64-bit integers.
#ifndef ZELT_FRAMEWORK_SERVER_DECODE_SUPPORT_H_
#define ZELT_FRAMEWORK_SERVER_DECODE_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "framework/diagnostics.h"

namespace framework {

// Whom a decode error blames. A well-formed number that is no whole number
// within 64 bits does not fit its attribute: in a configuration that is the
// user's to fix (`ttl = 1.5`). Anything else is a malformed message.
enum class DecodeFault { kMalformed, kValueDoesNotFit };

// A decode error carries the path of the offending element and its fault
// as its payload.
base::Status DecodeError(const AttributePath& path, std::string message,
                         DecodeFault fault = DecodeFault::kMalformed);

// The attribute path of a decode error; empty when it has none.
AttributePath DecodeErrorPath(const base::Status& status);
DecodeFault DecodeErrorFault(const base::Status& status);

// "12", "-3", "1.0", "2e3": an exact decimal that must be a whole number
// within 64 bits. Errors are decode errors without a path.
base::Result<int64_t> IntegerFromDecimal(std::string_view text);

// A float that must be a whole number within 64 bits.
base::Result<int64_t> IntegerFromDouble(double number);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_DECODE_SUPPORT_H_

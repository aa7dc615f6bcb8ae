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

// A decode error carries the path of the offending element as its payload.
base::Status DecodeError(const AttributePath& path, std::string message);

// The attribute path of a decode error; empty when it has none.
AttributePath DecodeErrorPath(const base::Status& status);

// "12", "-3", "1.0", "2e3": an exact decimal that must be a whole number
// within 64 bits.
base::Result<int64_t> IntegerFromDecimal(std::string_view text);

// A float that must be a whole number within 64 bits.
base::Result<int64_t> IntegerFromDouble(double number);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_DECODE_SUPPORT_H_

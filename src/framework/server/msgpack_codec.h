// Values in the host's msgpack form, read and written by their wire type.
// Unknown values are msgpack extensions; an absent nested block is an empty
// collection. Decoding never trusts its input: anything malformed is an
// error (with the attribute path as payload, see decode_support.h).
#ifndef ZELT_FRAMEWORK_SERVER_MSGPACK_CODEC_H_
#define ZELT_FRAMEWORK_SERVER_MSGPACK_CODEC_H_

#include <string>
#include <string_view>

#include "base/status.h"
#include "framework/server/wire_type.h"
#include "framework/value.h"

namespace framework {

base::Result<Value> DecodeMsgpack(std::string_view bytes, const WireType& type);

// Fails when the value does not fit the type.
base::Result<std::string> EncodeMsgpack(const Value& value, const WireType& type);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_MSGPACK_CODEC_H_

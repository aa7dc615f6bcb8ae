// Values in the host's JSON form, read by their wire type: configuration
// sent as JSON and state written by earlier versions of the provider. As on
// the host, primitives convert where the text allows it ("5" for a number,
// 5 for a string, "true" for a bool). Malformed input is an error value.
#ifndef ZELT_FRAMEWORK_SERVER_JSON_CODEC_H_
#define ZELT_FRAMEWORK_SERVER_JSON_CODEC_H_

#include <string_view>

#include "base/status.h"
#include "framework/server/wire_type.h"
#include "framework/value.h"

namespace framework {

struct JsonDecodeOptions {
  // Stored state may hold attributes a later schema dropped: skip them
  // instead of failing.
  bool drop_unknown_attributes = false;
};

base::Result<Value> DecodeJson(std::string_view text, const WireType& type, JsonDecodeOptions options = {});

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_JSON_CODEC_H_

// The host's msgpack values (configurations, plans, states), decoded by the
// type of the schema the first byte picks. Whatever decodes re-encodes, and
// that encoding decodes to the same value and encodes to the same bytes;
// whatever fails names no string of the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <msgpack.hpp>

#include "framework/server/msgpack_codec.h"
#include "fuzz_support.h"

namespace {

// The strings of a msgpack value as texts (map keys apart), for the check
// that errors do not quote them.
void Collect(const msgpack::object& object, fuzz::InputTexts* out) {
  if (object.type == msgpack::type::STR) {
    out->values.emplace_back(object.via.str.ptr, object.via.str.size);
  } else if (object.type == msgpack::type::ARRAY) {
    for (uint32_t i = 0; i < object.via.array.size; ++i) Collect(object.via.array.ptr[i], out);
  } else if (object.type == msgpack::type::MAP) {
    for (uint32_t i = 0; i < object.via.map.size; ++i) {
      const msgpack::object& key = object.via.map.ptr[i].key;
      if (key.type == msgpack::type::STR) out->keys.emplace_back(key.via.str.ptr, key.via.str.size);
      Collect(object.via.map.ptr[i].val, out);
    }
  }
}

fuzz::InputTexts TextsOf(std::string_view bytes) {
  fuzz::InputTexts texts;
  try {
    msgpack::object_handle handle = msgpack::unpack(bytes.data(), bytes.size());
    Collect(handle.get(), &texts);
  } catch (const std::exception&) {
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const framework::WireType& type = fuzz::TakeType(input);

  base::Result<framework::Value> decoded = framework::DecodeMsgpack(input, type);
  if (!decoded.ok()) {
    // Malformed input gets fixed texts; only a well-formed value is unpacked
    // here to find its strings.
    const std::string& message = decoded.status().message();
    if (message.rfind("malformed msgpack", 0) != 0 && message.rfind("unexpected bytes", 0) != 0) {
      fuzz::ExpectNoValueQuoted(message, TextsOf(input));
    }
    return 0;
  }
  base::Result<std::string> encoded = framework::EncodeMsgpack(*decoded, type);
  fuzz::Expect(encoded.ok(), "a decoded value encodes", encoded.status().message());
  base::Result<framework::Value> again = framework::DecodeMsgpack(*encoded, type);
  fuzz::Expect(again.ok(), "an encoded value decodes", again.status().message());
  fuzz::Expect(*again == *decoded, "decode(encode(v)) == v");
  base::Result<std::string> reencoded = framework::EncodeMsgpack(*again, type);
  fuzz::Expect(reencoded.ok() && *reencoded == *encoded, "the encoding is stable");
  return 0;
}

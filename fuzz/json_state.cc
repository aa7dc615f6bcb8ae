// Stored state in the host's JSON form, as an upgrade reads it (attributes
// a later schema dropped are skipped) and as configuration is read (they
// fail), by the type of the schema the first byte picks. Whatever decodes
// survives the msgpack round trip the host then makes; whatever fails names
// no string of the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/server/json_codec.h"
#include "framework/server/msgpack_codec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const framework::WireType& type = fuzz::TakeType(input);

  for (const bool upgrade : {true, false}) {
    base::Result<framework::Value> decoded =
        framework::DecodeJson(input, type, {.drop_unknown_attributes = upgrade});
    if (!decoded.ok()) {
      const nlohmann::json document = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
      fuzz::ExpectNoValueQuoted(decoded.status().message(),
                                document.is_discarded() ? fuzz::TokensOf(input) : fuzz::TextsOf(document));
      continue;
    }
    base::Result<std::string> encoded = framework::EncodeMsgpack(*decoded, type);
    fuzz::Expect(encoded.ok(), "a decoded state encodes", encoded.status().message());
    base::Result<framework::Value> again = framework::DecodeMsgpack(*encoded, type);
    fuzz::Expect(again.ok() && *again == *decoded, "the state survives the msgpack round trip");
  }
  return 0;
}

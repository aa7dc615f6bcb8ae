// UTF-8 decoding shared by the quoting and the JSON code, which both must
// survive invalid bytes in texts that come from outside.
#ifndef ZELT_BASE_UTF8_H_
#define ZELT_BASE_UTF8_H_

#include <cstddef>
#include <string_view>

namespace base {

// Length of the valid UTF-8 sequence at text[i] (1 to 4), or 0 when the
// bytes there are not one; the code point goes to *rune when given.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t* rune = nullptr);

}  // namespace base

#endif  // ZELT_BASE_UTF8_H_

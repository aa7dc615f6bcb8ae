/*
 * Decodes one sequence: the lead byte sets the length and the smallest value allowed for it, each
 * further byte adds six bits, and the total is checked last.
 */
#include "base/utf8.h"

namespace base {

size_t DecodeUtf8(std::string_view text, size_t i, char32_t* rune) {
  // The caller must pass i < text.size().
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    if (rune) *rune = b0;
    return 1;
  }
  size_t length;
  char32_t r;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, r = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, r = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte, or 0xF8 and above, cannot start a sequence.
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Example: C3 A9 starts with r = 3, and (3 << 6) | 0x29 gives 0xE9.
    r = (r << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not UTF-8.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  // Written only on success; after a 0 result *rune is unchanged.
  if (rune) *rune = r;
  return length;
}

}  // namespace base

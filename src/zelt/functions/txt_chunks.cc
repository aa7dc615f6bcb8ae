#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "zelt/functions/functions.h"

namespace zelt {
namespace {

using framework::Value;

// A TXT record holds strings of at most 255 bytes each.
constexpr size_t kChunkBytes = 255;

// The end of the next piece of `text` from `start`: at most kChunkBytes
// bytes, never inside a UTF-8 sequence, so that every piece and the whole
// answer stay valid text.
size_t ChunkEnd(std::string_view text, size_t start) {
  size_t end = start;
  while (end < text.size()) {
    const size_t length = std::max<size_t>(1, base::DecodeUtf8(text, end));
    if (end + length - start > kChunkBytes) break;
    end += length;
  }
  return end;
}

base::Result<Value> TxtChunks(const std::vector<Value>& args) {
  const std::string& text = args[0].as_string();
  std::string out;
  size_t start = 0;
  do {
    const size_t end = ChunkEnd(text, start);
    if (!out.empty()) out += ' ';
    out += '"';
    for (size_t i = start; i < end; ++i) {
      if (text[i] == '"' || text[i] == '\\') out += '\\';
      out += text[i];
    }
    out += '"';
    start = end;
  } while (start < text.size());
  return Value::String(std::move(out));
}

}  // namespace

framework::Function TxtChunksFunction() {
  using framework::Attribute;
  framework::Function f;
  f.summary = "A TXT value as DNS strings of at most 255 bytes";
  f.description =
      "Splits a text into pieces of at most 255 bytes each, as a TXT record needs, and writes each in double "
      "quotes with its double quotes and backslashes escaped by a backslash, one space between pieces: the target "
      "of a TXT record. The 255 bytes count the text itself, not the escapes, and a piece never ends inside a "
      "UTF-8 character. A text of 300 \"a\" gives a piece of 255 and one of 45; the empty text gives \"\".";
  f.parameters = {{"text", Attribute::String(), "The TXT value, unquoted, e.g. a DKIM key record."}};
  f.return_type = Attribute::String();
  f.call = TxtChunks;
  return f;
}

}  // namespace zelt

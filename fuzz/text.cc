// The quoting of every message (%q) and the UTF-8 decoding under it. Quote
// gives one line of printable, valid UTF-8 between double quotes that reads
// back (with the usual backslash escapes) to exactly the input, invalid
// bytes included, and Format's %q is the same text. DecodeUtf8 agrees with
// a decoder written from the table of well-formed byte sequences.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/utf8.h"
#include "fuzz_support.h"

namespace {

// Length of the well-formed sequence at text[i], from the byte ranges of
// the Unicode standard's table of well-formed UTF-8; 0 when there is none.
size_t WellFormedLength(std::string_view text, size_t i) {
  struct Form {
    unsigned char first_lo, first_hi, second_lo, second_hi;
    size_t length;
  };
  static constexpr Form kForms[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  for (const Form& form : kForms) {
    if (byte(0) < form.first_lo || byte(0) > form.first_hi) continue;
    if (form.length == 1) return 1;
    if (i + form.length > text.size()) return 0;
    if (byte(1) < form.second_lo || byte(1) > form.second_hi) return 0;
    for (size_t k = 2; k < form.length; ++k) {
      if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return form.length;
  }
  return 0;
}

void AppendUtf8(char32_t r, std::string* out) {
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Reads a quoted text back: \a \b \f \n \r \t \v \\ \" \xNN \uNNNN \UNNNNNNNN.
std::optional<std::string> Unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i] == '"') return std::nullopt;
    if (q[i] != '\\') {
      out.push_back(q[i]);
      continue;
    }
    if (++i == q.size()) return std::nullopt;
    const std::string_view simple = "abfnrtv\\\"";
    const std::string_view meaning = "\a\b\f\n\r\t\v\\\"";
    if (const size_t k = simple.find(q[i]); k != std::string_view::npos) {
      out.push_back(meaning[k]);
      continue;
    }
    const size_t digits = q[i] == 'x' ? 2 : q[i] == 'u' ? 4 : q[i] == 'U' ? 8 : 0;
    if (digits == 0 || i + digits >= q.size()) return std::nullopt;
    uint32_t value = 0;
    for (size_t k = 1; k <= digits; ++k) {
      const char c = q[i + k];
      const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (v < 0) return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(v);
    }
    i += digits;
    if (digits == 2) {
      out.push_back(static_cast<char>(value));
    } else {
      AppendUtf8(value, &out);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0; i < text.size(); ++i) {
    fuzz::Expect(base::DecodeUtf8(text, i) == WellFormedLength(text, i),
                 "DecodeUtf8 agrees with the table of well-formed sequences", std::to_string(i));
  }

  const std::string quoted = base::Quote(text);
  for (size_t i = 0; i < quoted.size();) {
    const size_t length = base::DecodeUtf8(quoted, i);
    fuzz::Expect(length > 0, "the quoted text is valid UTF-8", quoted);
    const auto c = static_cast<unsigned char>(quoted[i]);
    fuzz::Expect(length > 1 || (c >= 0x20 && c != 0x7F), "the quoted text has no control byte", quoted);
    i += length;
  }
  fuzz::Expect(Unquote(quoted) == std::string(text), "the quoted text reads back to the input", quoted);
  fuzz::Expect(base::Format("%q", {text}) == quoted, "%q is Quote");
  return 0;
}

/*
 * Escapes values byte by byte for paths and queries, so a multi-byte UTF-8 character becomes one
 * %XX per byte. ApiPath passes each value through EscapePathSegment; the two escapers share
 * AppendEscaped.
 */
#include "zelt/path.h"

namespace zelt {
namespace {

bool IsSegmentChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                      // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')':  // sub-delims
    case '*': case '+': case ',': case ';': case '=':
    case ':': case '@':
      return true;
    default:
      return false;
  }
}

constexpr char kHex[] = "0123456789ABCDEF";

// "/" is 0x2F, so the digits at 2 and 15 give "%2F". The unsigned type keeps c >> 4 within 0 to 15
// for bytes above 0x7F.
void AppendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0f]);
}

}  // namespace

std::string EscapePathSegment(std::string_view value) {
  // The loop below would keep dots as they are. Only the whole value counts: "a..b" stays
  // unchanged.
  if (value == ".") return "%2E";
  if (value == "..") return "%2E%2E";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsSegmentChar(c)) {
      out.push_back(ch);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string EscapeQueryComponent(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string ApiPath(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // With no value left, a further %s is copied as written; surplus values are ignored.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' &&
        next != values.end()) {
      out += EscapePathSegment(*next++);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

}  // namespace zelt

/*
 * Builds the notations used in messages and log lines. Quote() walks its input with DecodeUtf8(),
 * and Format()'s %q, TypedLiteral and the slice and map literals pass their strings through it.
 * The free functions share no state. A TypedLiteral collects its fields in one string, and str()
 * puts the closing brace on a copy, so more fields can follow.
 */
#include "base/text.h"

#include <cstdio>

#include "base/utf8.h"

namespace base {
namespace {

// Decides which multi-byte characters Quote() copies as they stand. Whatever is not listed here
// counts as printable, so a new exception needs its own line.
bool IsPrintableNonAscii(char32_t r) {
  if (r >= 0x80 && r <= 0xA0) return false;  // C1 controls and no-break space
  if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  return true;
}

void AppendHex(std::string* out, const char* prefix, unsigned value, int width) {
  // The longest text is a two-character prefix, eight hex digits and the terminating NUL, 11 bytes
  // in all.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, width, value);
  out->append(buf);
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    char32_t r;
    const size_t len = DecodeUtf8(text, i, &r);
    // Only one byte is consumed, so decoding starts afresh at the next one and a valid character
    // after a stray byte survives. A lone 0xFF comes out as \xff.
    if (len == 0) {
      AppendHex(&out, "\\x", static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    if (len == 1) {
      const char c = static_cast<char>(r);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          // Control characters without a short escape, and DEL, take the numeric form: 0x01
          // becomes \x01.
          if (r < 0x20 || r == 0x7F) {
            AppendHex(&out, "\\x", r, 2);
          } else {
            out.push_back(c);
          }
      }
    } else if (IsPrintableNonAscii(r)) {
      out.append(text.substr(i, len));
    } else if (r <= 0xFFFF) {
      AppendHex(&out, "\\u", r, 4);
    } else {
      AppendHex(&out, "\\U", r, 8);
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string ShortenText(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // The text is longer than max_bytes here, so text[cut] is a valid index. Example with a bound of
  // 3 and the bytes 61 62 C3 A9: text[3] is a continuation byte, cut goes back to 2, and the
  // result is "ab [... 2 more bytes]".
  size_t cut = max_bytes;
  // Back over continuation bytes, so no character is split; a run of them
  // longer than a character's is no character, and is cut where it stands.
  for (size_t back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) {
    --cut;
  }
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = max_bytes;
  std::string out(text.substr(0, cut));
  // The note comes on top of the bound, so the result can be longer than max_bytes.
  out += " [... " + std::to_string(text.size() - cut) + " more bytes]";
  return out;
}

std::string FormatList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(' ');
    out += items[i];
  }
  out.push_back(']');
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign;
  // The smallest int64_t has no positive counterpart, so adding 1 before negating avoids overflow
  // and the 1 is given back in unsigned arithmetic: -5 gives 4, then 5.
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  if (ns < 0) sign = "-";

  // Prints an integer as a decimal number without floating point, so no digit is rounded: 1500000
  // with 6 digits has scale 1000000, whole part 1 and rest 500000, which gives "1.5".
  auto fraction = [](uint64_t value, int digits) {
    // value has `digits` decimals; print trimmed of trailing zeros.
    uint64_t scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    std::string out = std::to_string(value / scale);
    uint64_t rest = value % scale;
    if (rest) {
      std::string dec = std::to_string(rest);
      // Puts back the leading zeros that to_string drops: 1050 with 3 digits leaves rest 50,
      // padded to "050" and trimmed to "05", hence "1.05".
      dec.insert(0, digits - dec.size(), '0');
      while (!dec.empty() && dec.back() == '0') dec.pop_back();
      out += "." + dec;
    }
    return out;
  };

  // Below one second a single unit is used, the largest that gives at least 1: 250000000 ns is
  // printed as 250ms.
  if (u < 1000000000ULL) {
    if (u < 1000) return sign + std::to_string(u) + "ns";
    if (u < 1000000) return sign + fraction(u, 3) + "\xC2\xB5s";
    return sign + fraction(u, 6) + "ms";
  }
  const uint64_t hours = u / 3600000000000ULL;
  u %= 3600000000000ULL;
  const uint64_t minutes = u / 60000000000ULL;
  u %= 60000000000ULL;
  std::string out = sign;
  if (hours) out += std::to_string(hours) + "h";
  // Once hours are printed, minutes follow even when zero, and seconds come last in any case: 3600
  // s gives "1h0m0s", 90.5 s gives "1m30.5s".
  if (hours || minutes) out += std::to_string(minutes) + "m";
  out += fraction(u, 9) + "s";
  return out;
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A '%' that ends the format has no verb and is copied as it is.
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next == args.end()) {
      out += "%!";
      out.push_back(verb);
      out += "(MISSING)";
      continue;
    }
    // The argument's type decides how it is printed; of the verb only 'q' matters. An integer
    // under %s still prints as a number, and arguments left over at the end are ignored.
    const FormatArg& arg = *next++;
    if (const auto* text = std::get_if<std::string_view>(&arg)) {
      out += verb == 'q' ? Quote(*text) : std::string(*text);
    } else {
      const int64_t n = std::get<int64_t>(arg);
      out += verb == 'q' ? Quote(std::to_string(n)) : std::to_string(n);
    }
  }
  return out;
}

TypedLiteral::TypedLiteral(std::string_view type_name, bool reference) {
  if (reference) out_.push_back('&');
  out_.append(type_name);
  out_.push_back('{');
}

TypedLiteral& TypedLiteral::RawField(std::string_view name, std::string_view literal) {
  if (!first_) out_ += ", ";
  first_ = false;
  out_.append(name);
  out_.push_back(':');
  out_.append(literal);
  return *this;
}

TypedLiteral& TypedLiteral::Field(std::string_view name, std::string_view text) {
  return RawField(name, Quote(text));
}

TypedLiteral& TypedLiteral::Field(std::string_view name, int64_t number) {
  return RawField(name, std::to_string(number));
}

TypedLiteral& TypedLiteral::Field(std::string_view name, bool flag) {
  return RawField(name, flag ? "true" : "false");
}

std::string TypedLiteral::str() const { return out_ + "}"; }

std::string StringSliceLiteral(const std::vector<std::string>& items) {
  std::string out = "[]string{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += Quote(items[i]);
  }
  return out + "}";
}

std::string StringMapLiteral(const std::map<std::string, std::string>& items) {
  std::string out = "map[string]string{";
  bool first = true;
  // std::map iterates in key order, so equal maps give equal text.
  for (const auto& [key, value] : items) {
    if (!first) out += ", ";
    first = false;
    out += Quote(key) + ":" + Quote(value);
  }
  return out + "}";
}

}  // namespace base

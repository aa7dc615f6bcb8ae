/*
 * Parses IPv4 and IPv6 texts and blocks into 16 bytes plus a prefix length, and compares or prints
 * them. An address written with dots alone is stored in IPv4-mapped form, 0xff in bytes 10 and 11
 * and the address in the last four, and dotted_ipv4 records that spelling. Its prefix length still
 * counts from the IPv4 part, so a comparison of bits must add 96. Text that does not parse gives
 * nullopt, and the comparisons then answer false.
 */
#include "zelt/ip_address.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace zelt {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a run of decimal digits at `pos` whose value is at most `max`.
// Any number of leading zeros is allowed.
std::optional<int> ReadDecimal(std::string_view s, size_t& pos, int max) {
  const size_t start = pos;
  int value = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    value = value * 10 + (s[pos] - '0');
    // Checked after each digit, so value cannot overflow on a long run: with a max of 255 it never
    // exceeds 2559.
    if (value > max) return std::nullopt;
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

// The whole of `s` as a dotted IPv4 address.
bool ParseIpv4(std::string_view s, uint8_t out[4]) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= s.size() || s[pos] != '.') return false;
      ++pos;
    }
    std::optional<int> part = ReadDecimal(s, pos, 255);
    if (!part) return false;
    out[i] = static_cast<uint8_t>(*part);
  }
  return pos == s.size();
}

// The whole of `s` in colon notation.
bool ParseIpv6(std::string_view s, std::array<uint8_t, 16>& out) {
  // Groups are written from the left as they are read, and ellipsis remembers where the zeros
  // belong. They are put in at the end, once their number is known.
  out.fill(0);
  int filled = 0;         // bytes written so far
  int ellipsis = -1;      // byte index where "::" stands
  size_t pos = 0;
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    pos = 2;
    if (pos == s.size()) return true;  // "::"
  }
  while (filled < 16) {
    const size_t group_start = pos;
    int value = 0;
    int digits = 0;
    // A fifth digit is read only so that the check below can refuse a group that is too long.
    while (pos < s.size() && digits < 5 && HexValue(s[pos]) >= 0) {
      value = value * 16 + HexValue(s[pos]);
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 4) return false;

    if (pos < s.size() && s[pos] == '.') {
      // A dotted IPv4 tail must end the text and fill the last four bytes.
      if (ellipsis < 0 && filled != 12) return false;
      if (filled + 4 > 16) return false;
      uint8_t v4[4];
      if (!ParseIpv4(s.substr(group_start), v4)) return false;
      for (int i = 0; i < 4; ++i) out[filled + i] = v4[i];
      filled += 4;
      pos = s.size();
      break;
    }

    out[filled] = static_cast<uint8_t>(value >> 8);
    out[filled + 1] = static_cast<uint8_t>(value & 0xff);
    filled += 2;

    if (pos == s.size()) break;
    if (s[pos] != ':') return false;
    ++pos;
    if (pos < s.size() && s[pos] == ':') {
      if (ellipsis >= 0) return false;  // only one "::"
      ellipsis = filled;
      ++pos;
      if (pos == s.size()) break;
    } else if (pos == s.size()) {
      return false;  // trailing single ":"
    }
  }
  if (pos != s.size()) return false;

  if (filled < 16) {
    if (ellipsis < 0) return false;
    const int gap = 16 - filled;
    // Moves the bytes that follow "::" to the end, last one first because the two ranges can
    // overlap. For "2001:db8::1" filled is 6, ellipsis 4 and gap 10: bytes 5 and 4 go to 15 and
    // 14, then bytes 4 to 13 are zeroed.
    for (int j = filled - 1; j >= ellipsis; --j) out[j + gap] = out[j];
    for (int j = ellipsis; j < ellipsis + gap; ++j) out[j] = 0;
  } else if (ellipsis >= 0) {
    return false;  // "::" must stand for at least one zero group
  }
  return true;
}

}  // namespace

bool IpAddress::HasIpv4Form() const {
  if (dotted_ipv4) return true;
  for (int i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[10] == 0xff && bytes[11] == 0xff;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  const size_t separator = text.find_first_of(".:");
  if (separator == std::string_view::npos) return std::nullopt;
  IpAddress address;
  if (text[separator] == '.') {
    uint8_t v4[4];
    if (!ParseIpv4(text, v4)) return std::nullopt;
    address.bytes[10] = 0xff;
    address.bytes[11] = 0xff;
    for (int i = 0; i < 4; ++i) address.bytes[12 + i] = v4[i];
    address.dotted_ipv4 = true;
    return address;
  }
  if (!ParseIpv6(text, address.bytes)) return std::nullopt;
  return address;
}

bool SameIpAddress(std::string_view a, std::string_view b) {
  std::optional<IpAddress> x = ParseIpAddress(a);
  std::optional<IpAddress> y = ParseIpAddress(b);
  return x && y && x->bytes == y->bytes;
}

std::string CanonicalText(const IpAddress& address) {
  const auto& b = address.bytes;
  auto dotted = [&b] {
    return std::to_string(b[12]) + "." + std::to_string(b[13]) + "." + std::to_string(b[14]) + "." +
           std::to_string(b[15]);
  };
  if (address.dotted_ipv4) return dotted();
  if (address.HasIpv4Form()) return "::ffff:" + dotted();

  int groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = b[2 * i] << 8 | b[2 * i + 1];
  int best_start = -1;
  int best_length = 1;  // a single zero group is written as "0"
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison keeps the first of two equally long runs, so 2001:db8:0:0:1:0:0:1
    // prints as 2001:db8::1:0:0:1.
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (groups[i] >> shift) & 0xf;
      // Leading zeros are skipped, but the last digit is always written: 0x0db8 gives "db8" and 0
      // gives "0".
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
  }
  return out;
}

std::optional<IpBlock> ParseIpBlock(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<IpAddress> address = ParseIpAddress(text.substr(0, slash));
  if (!address) return std::nullopt;
  const std::string_view prefix = text.substr(slash + 1);
  size_t pos = 0;
  std::optional<int> length = ReadDecimal(prefix, pos, address->dotted_ipv4 ? 32 : 128);
  if (!length || pos != prefix.size()) return std::nullopt;
  return IpBlock{*address, *length};
}

bool SameIpRange(std::string_view a, std::string_view b) {
  std::optional<IpBlock> x = ParseIpBlock(a);
  std::optional<IpBlock> y = ParseIpBlock(b);
  if (!x || !y || x->address.dotted_ipv4 != y->address.dotted_ipv4 ||
      x->prefix_length != y->prefix_length) {
    return false;
  }
  // Dotted IPv4 addresses sit in the last 32 of the 128 bits.
  const int bits = x->prefix_length + (x->address.dotted_ipv4 ? 96 : 0);
  for (int i = 0; i < 16; ++i) {
    const int in_byte = std::clamp(bits - 8 * i, 0, 8);
    // The low byte of the shifted value has its top in_byte bits set. A dotted /20 has 116 bits,
    // so byte 14 gets 4 of them and the mask 0xf0, and byte 15 gets none and is ignored.
    const uint8_t mask = static_cast<uint8_t>(0xff00 >> in_byte);
    if ((x->address.bytes[i] & mask) != (y->address.bytes[i] & mask)) return false;
  }
  return true;
}

}  // namespace zelt

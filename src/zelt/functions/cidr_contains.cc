/*
 * Decides whether an address lies in a block by comparing leading bits of two 16-byte addresses.
 * Both arguments are parsed first, then their address families are compared, and a mismatch is an
 * argument error rather than false. Only then does the bit comparison give the answer.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zelt/functions/functions.h"
#include "zelt/ip_address.h"

namespace zelt {
namespace {

using framework::ArgumentError;
using framework::Value;

// IPv4 is held in its IPv4-mapped form: the first 96 bits are this prefix.
constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Counts from the most significant bit of byte 0. With 100 bits it compares bytes 0 to 11 and the
// upper four bits of byte 12; with 0 bits the result is true. More than 128 would read past the
// arrays.
bool FirstBitsEqual(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, int bits) {
  for (int i = 0; i < bits; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((a[i / 8] & mask) != (b[i / 8] & mask)) return false;
  }
  return true;
}

base::Result<Value> CidrContains(const std::vector<Value>& args) {
  const std::optional<IpBlock> block = ParseIpBlock(args[0].as_string());
  if (!block) {
    return ArgumentError(0, "\"" + args[0].as_string() + "\" is not an IP block in CIDR notation");
  }
  const std::optional<IpAddress> address = ParseIpAddress(args[1].as_string());
  if (!address) return ArgumentError(1, "\"" + args[1].as_string() + "\" is not an IP address");
  // Both in the 128 bits of IPv6, an IPv4 prefix counted after the mapped one.
  const int bits = block->address.dotted_ipv4 ? 96 + block->prefix_length : block->prefix_length;
  std::array<uint8_t, 16> mapped{};
  std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), mapped.begin());
  // A prefix shorter than 96 bits reaches beyond the mapped range, so "::/0" counts as an IPv6
  // block and an IPv4 address tested against it is an error.
  const bool ipv4_block = bits >= 96 && FirstBitsEqual(block->address.bytes, mapped, 96);
  if (ipv4_block != address->HasIpv4Form()) {
    return ArgumentError(1, "\"" + args[1].as_string() + "\" is an " + (ipv4_block ? "IPv6" : "IPv4") +
                                " address and \"" + args[0].as_string() + "\" an " + (ipv4_block ? "IPv4" : "IPv6") +
                                " block");
  }
  return Value::Bool(FirstBitsEqual(block->address.bytes, address->bytes, bits));
}

}  // namespace

framework::Function CidrContainsFunction() {
  using framework::Attribute;
  framework::Function f;
  f.summary = "Whether an IP block holds an address";
  f.description =
      "True when the address lies in the block: cidr_contains(\"192.0.2.0/24\", \"192.0.2.7\") is true. Bits of "
      "the block's address after its prefix length do not count. An IPv4-mapped IPv6 address (::ffff:192.0.2.7) "
      "is the IPv4 address it maps, and a block of them (::ffff:192.0.2.0/120) an IPv4 block; an IPv4 address "
      "and an IPv6 block, or the reverse, are an error.";
  f.parameters = {
      {"block", Attribute::String(), "An IP block in CIDR notation, e.g. `192.0.2.0/24` or `2001:db8::/32`."},
      {"ip", Attribute::String(), "An IPv4 or IPv6 address, without a prefix length."},
  };
  f.return_type = Attribute::Bool();
  f.call = CidrContains;
  return f;
}

}  // namespace zelt

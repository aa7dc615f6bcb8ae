// Our own reading of IP addresses and CIDR blocks, so that every type accepts
// and refuses exactly the same texts:
//   - dotted IPv4: four decimal numbers 0..255, leading zeros read as
//     decimal (010.1.1.1 is 10.1.1.1);
//   - IPv6 in colon notation with "::" compression and an optional dotted
//     IPv4 tail, without a zone suffix;
//   - the first "." or ":" of the text decides which form is tried.
#ifndef ZELT_ZELT_IP_ADDRESS_H_
#define ZELT_ZELT_IP_ADDRESS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelt {

struct IpAddress {
  // IPv4 addresses are held in their IPv4-mapped IPv6 form (::ffff:a.b.c.d).
  std::array<uint8_t, 16> bytes{};
  // Written as four dotted numbers (as opposed to colon notation).
  bool dotted_ipv4 = false;

  // True for a dotted IPv4 address and for an IPv4-mapped IPv6 address.
  bool HasIpv4Form() const;
};

std::optional<IpAddress> ParseIpAddress(std::string_view text);

// Whether two texts are addresses and name the same one, however spelt
// (192.0.2.1 and ::ffff:192.0.2.1, "2001:DB8::0001" and "2001:db8::1");
// false when either is none.
bool SameIpAddress(std::string_view a, std::string_view b);

// The address in canonical text form: dotted decimal for a dotted IPv4
// address; otherwise RFC 5952 (lower-case hexadecimal without leading zeros,
// the longest run of two or more zero groups, the first of equal runs, as
// "::", and an IPv4-mapped address as "::ffff:" and its dotted form).
std::string CanonicalText(const IpAddress& address);

struct IpBlock {
  IpAddress address;  // bits after the prefix may be set
  int prefix_length = 0;
};

// "address/prefix": 0..32 after a dotted IPv4 address, 0..128 after IPv6.
std::optional<IpBlock> ParseIpBlock(std::string_view text);

// Whether two blocks name the same range: the same prefix length and the
// same bits under it, host bits aside ("10.0.0.5/24" and "10.0.0.0/24");
// false when either is none.
bool SameIpRange(std::string_view a, std::string_view b);

}  // namespace zelt

#endif  // ZELT_ZELT_IP_ADDRESS_H_
